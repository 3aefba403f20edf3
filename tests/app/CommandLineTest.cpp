/*
 * Checks which action ReadCommandLine picks for a list of arguments, and the wording of the usage
 * and version texts. The first test runs a table of argument lists, each paired with the action
 * expected, and puts a program path in front as a real command line has. The second looks for the
 * options in the usage text and compares the version text whole.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace estampor {
namespace {

struct ParseCase {
    QStringList arguments; // after the program's name
    CommandLine::Action action;
};

TEST(CommandLine, OurOptionsAreReadAndAnythingElseRunsBeside) {
    using A = CommandLine::Action;
    const ParseCase cases[] = {
        {{}, A::Run},
        {{QStringLiteral("--help")}, A::Help},
        {{QStringLiteral("-h")}, A::Help},
        {{QStringLiteral("--version")}, A::Version},
        {{QStringLiteral("-v")}, A::Version},
        {{QStringLiteral("--capture")}, A::Capture},
        {{QStringLiteral("--show")}, A::Show},
        // --help wins over anything else given with it.
        {{QStringLiteral("--capture"), QStringLiteral("--help")}, A::Help},
        {{QStringLiteral("encore"), QStringLiteral("--version")}, A::Version},
        // Anything that is not only our options: a copy beside the first, as designed.
        {{QStringLiteral("encore")}, A::RunBeside},
        {{QStringLiteral("--unknown")}, A::RunBeside},
        {{QStringLiteral("--capture"), QStringLiteral("fichier")}, A::RunBeside},
        {{QStringLiteral("-platform"), QStringLiteral("xcb")}, A::RunBeside},
        {{QStringLiteral("")}, A::RunBeside},
    };
    for (const ParseCase& c : cases) {
        // Names the arguments of the failing case, since the loop checks them all on the same
        // line.
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        // Without the path in front, the first option would sit in the place of the program's
        // name.
        EXPECT_EQ(ReadCommandLine(QStringList{QStringLiteral("/usr/bin/estampor")} + c.arguments).action,
                  c.action);
    }
}

TEST(CommandLine, TheUsageNamesEveryOptionInFrench) {
    const QString usage = UsageText(QStringLiteral("/usr/bin/estampor"));
    // The path given has a folder, but the text must show the bare program name.
    EXPECT_TRUE(usage.startsWith(QStringLiteral("Utilisation : estampor "))) << usage.toStdString();
    for (const char* option : {"--help", "--version", "--capture", "--show"}) {
        EXPECT_TRUE(usage.contains(QLatin1String(option))) << option;
    }
    EXPECT_TRUE(usage.contains(QStringLiteral("Capture l'écran"))) << usage.toStdString();
    EXPECT_EQ(VersionText(), QStringLiteral("Estampor 3.8\n"));
}

} // namespace
} // namespace estampor
