#pragma once
// The program's own options. They are read before anything else, without an application
// object: --help and --version print and end, --capture and --show are carried to the running
// copy (or done by this one when none runs). Any other argument lets a copy run beside the
// first, as it always did.

#include <QString>
#include <QStringList>

namespace estampor {

struct CommandLine {
    enum class Action {
        Run,       // no argument: the resident copy, or a request to show it
        RunBeside, // an argument that is not one of ours: runs whatever else runs
        Help,      // prints UsageText() on standard output
        Version,   // prints VersionText() on standard output
        Capture,   // grab the desktop now
        Show,      // show the window
    };
    Action action = Action::Run;
};

// `arguments` as main() received them, the program's name first.
CommandLine ReadCommandLine(const QStringList& arguments);
QString UsageText(const QString& programName);
QString VersionText();

} // namespace estampor
