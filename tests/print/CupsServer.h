#pragma once
// A private CUPS scheduler for tests: its own folders under a temporary directory, a unix
// socket there (exported as CUPS_SERVER), queues on the cups-pdf backend each writing its PDFs
// into a folder of its own. Stopped by pid.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace estampor::test {

class CupsServer {
  public:
    CupsServer() = default;
    ~CupsServer();
    CupsServer(const CupsServer&) = delete;
    CupsServer& operator=(const CupsServer&) = delete;

    // Starts cupsd and waits until it answers. Returns an explanation on failure, "" on success.
    std::string Start();
    void Stop();
    // Ends the scheduler and starts it again on the same folders and queues (between the two
    // there is no print service at all). Restart returns as Start does.
    void Kill();
    std::string Restart();
    // Freezes the scheduler (SIGSTOP) and lets it run again: a print service that hangs.
    void Freeze();
    void Thaw();

    // Adds a PDF queue; returns the folder its PDFs land in.
    std::filesystem::path AddQueue(const std::string& name, bool makeDefault);
    void RemoveQueue(const std::string& name);

    // Number of the queue's latest job, 0 when none.
    int LastJobId(const std::string& queue) const;
    // The document of a job as the program handed it to the print system (kept by the scheduler).
    std::filesystem::path SpooledDocument(int jobId) const;
    // Number of jobs the queue has ever received (completed or not).
    int JobCount(const std::string& queue) const;
    // Waits until the queue has no pending job and `count` PDFs are in its folder; returns them
    // sorted by job number, or fewer on timeout.
    std::vector<std::filesystem::path>
    WaitForPdfs(const std::string& queue, std::size_t count,
                std::chrono::seconds deadline = std::chrono::seconds(180)) const;

    // Runs a shell command with CUPS_SERVER set; returns its standard output.
    static std::string Run(const std::string& command, int* status = nullptr);

    const std::filesystem::path& Root() const { return root_; }

  private:
    std::string Spawn();

    struct Queue {
        std::string name;
        std::filesystem::path output;
        std::filesystem::path backendConfig;
    };

    std::filesystem::path root_;
    pid_t pid_ = -1;
    std::vector<Queue> queues_;
    int nextQueue_ = 0;
};

} // namespace estampor::test
