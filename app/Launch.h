#pragma once
// One start of the program before and after its window exists: the options, the
// single-instance rule, and the requests that later starts send to the copy that runs.
//
//   Launch launch(argc, argv);
//   if (launch.Finished()) return launch.ExitCode();
//   ... application, window, Initialise ...
//   launch.Serve(window);

#include "app/CommandLine.h"
#include "platform/SingleInstance.h"

#include <memory>
#include <string>

namespace estampor {

class MainWindow;
class RemoteCommands;

class Launch {
  public:
    // Reads the options and applies the single-instance rule; no application object exists
    // yet. --help and --version print and finish; a start that another copy keeps out passes
    // its request ("show" without arguments, "capture", "show") to it and finishes.
    Launch(int argc, char** argv);
    ~Launch();
    Launch(const Launch&) = delete;
    Launch& operator=(const Launch&) = delete;

    bool Finished() const { return finished_; }
    int ExitCode() const { return exitCode_; }

    // Once the window is created: answers later starts, and carries out this start's own
    // --capture or --show once the start-up show is over.
    void Serve(MainWindow& window);

  private:
    void Finish(int code);
    void PassToRunningCopy(const std::string& channel);

    CommandLine command_;
    platform::InstanceLock lock_;
    int listening_ = -1;
    std::string channel_;
    bool finished_ = false;
    int exitCode_ = 0;
    RemoteCommands* commands_ = nullptr;
};

} // namespace estampor
