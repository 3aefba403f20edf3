/*
 * Runs a cupsd of its own for the tests and drives it through the CUPS command-line tools. Start
 * lays out the folders and settings, then Spawn launches the process and polls until it answers;
 * Restart goes through Spawn again on the same settings. Spawn exports CUPS_SERVER, on which the
 * later lpadmin and lpstat calls depend, so queues can be added and asked about only after a
 * successful Start. The process number and the list of queues are shared by the methods, and Stop
 * uses them to clean up, including the settings files that must lie outside the temporary folder.
 */
#include "tests/print/CupsServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace estampor::test {

namespace fs = std::filesystem;

namespace {

// Replaces the whole file. Failure is an exception, so it leaves Start and AddQueue that way and
// not as a returned text.
void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// cups-pdf reads its settings from /etc/cups, per queue from cups-pdf-<uri suffix>.conf.
const fs::path kBackendConfigFolder = "/etc/cups";

// The last "job_" counts, so a title that contains the same word does not mislead:
// "job_list_job_12" gives 12. A name without it gives 0 and sorts first.
int JobNumber(const fs::path& pdf) {
    // cups-pdf names the file after the title and the job number ("..._job_12.pdf").
    const std::string stem = pdf.stem().string();
    const auto at = stem.rfind("job_");
    return at == std::string::npos ? 0 : std::atoi(stem.c_str() + at + 4);
}

} // namespace

CupsServer::~CupsServer() {
    Stop();
}

// The text goes through the shell, and callers put queue names between single quotes, so a name
// must not contain one. Errors are dropped; status receives the exit code, or -1 when the command
// could not be started or did not exit normally.
std::string CupsServer::Run(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        if (status != nullptr) {
            *status = -1;
        }
        return out;
    }
    char buffer[4096];
    std::size_t n;
    // Output is read to its end before pclose; closing earlier could break the pipe under a
    // command that is still writing.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    const int rc = pclose(pipe);
    if (status != nullptr) {
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    return out;
}

std::string CupsServer::Start() {
    if (geteuid() != 0) {
        return "the cups-pdf backend runs only for a scheduler started as root";
    }
    if (access("/usr/sbin/cupsd", X_OK) != 0 || access("/usr/lib/cups/backend/cups-pdf", F_OK) != 0) {
        return "cupsd or the cups-pdf backend is missing (packaging/install-deps.sh --tests)";
    }
    // A writable array, because mkdtemp puts the final name in place of the X's.
    char pattern[] = "/tmp/estampor-cups-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return "mkdtemp failed";
    }
    root_ = pattern;
    // mkdtemp creates the folder for its owner alone; other accounts, such as lp, must be able to
    // pass through it.
    chmod(root_.c_str(), 0755);
    for (const char* sub : {"conf", "spool", "tmp", "cache", "state", "log", "pdf-spool"}) {
        fs::create_directory(root_ / sub);
    }
    // Filters run as lp: they need the temporary folder and to reach the spool.
    chmod((root_ / "tmp").c_str(), 01777);
    // Set with chmod because the umask would take bits away at creation. The sticky bit lets
    // accounts share the folder without deleting each other's files.
    chmod((root_ / "pdf-spool").c_str(), 01777);
    // Listening only on a socket in the private folder avoids any clash over a port. Job history
    // and files are preserved because LastJobId, JobCount and SpooledDocument look at jobs that
    // have already finished.
    WriteFile(root_ / "conf/cupsd.conf",
              "Listen " + (root_ / "cups.sock").string() +
                  "\n"
                  "LogLevel warn\nBrowsing Off\nDefaultAuthType None\nWebInterface No\nMaxJobs 0\n"
                  "PreserveJobHistory Yes\nPreserveJobFiles Yes\n"
                  "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                  "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                  "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    WriteFile(root_ / "conf/cups-files.conf",
              "ServerRoot " + (root_ / "conf").string() + "\nRequestRoot " + (root_ / "spool").string() +
                  "\nTempDir " + (root_ / "tmp").string() + "\nCacheDir " + (root_ / "cache").string() +
                  "\nStateDir " + (root_ / "state").string() + "\nErrorLog " +
                  (root_ / "log/error_log").string() + "\nAccessLog " + (root_ / "log/access_log").string() +
                  "\nPageLog " + (root_ / "log/page_log").string() +
                  "\nUser lp\nGroup lp\nSystemGroup root\nFileDevice No\n");
    return Spawn();
}

std::string CupsServer::Spawn() {
    const std::string conf = (root_ / "conf/cupsd.conf").string();
    const std::string files = (root_ / "conf/cups-files.conf").string();
    const fs::path socket = root_ / "cups.sock";
    // With -f cupsd stays in the foreground, so pid_ remains the scheduler itself: signals reach
    // it and waitpid can collect it.
    std::vector<std::string> args = {"/usr/sbin/cupsd", "-f", "-c", conf, "-s", files};
    std::vector<char*> argv;
    for (std::string& a : args) {
        // These pointers lead into the strings of `args`, which must not change or move before the
        // spawn.
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (root_ / "log/cupsd.out").c_str(), O_WRONLY | O_CREAT,
                                     0644);
    // Comes after the opening of output 1, so that errors land in the same log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Returns the error number itself and does not use errno. pid_ has no reliable value after a
    // failure, hence the reset to -1, which Kill takes as nothing to stop.
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = -1;
        return "cannot start cupsd";
    }
    setenv("CUPS_SERVER", socket.c_str(), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // LC_ALL=C keeps the words in English whatever the user's language, and rfind with position 0
    // tests only the start of the output. When time runs out pid_ is kept, so Stop can still end
    // the process.
    while (std::chrono::steady_clock::now() < deadline) {
        // lpstat -r exits 0 whether or not the scheduler answers: only its words tell.
        if (Run("LC_ALL=C lpstat -r").rfind("scheduler is running", 0) == 0) {
            return "";
        }
        // A successful waitpid has collected the child, and its number may then go to another
        // process; pid_ must be forgotten so that Kill does not signal it.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return "cupsd stopped at start; see " + (root_ / "log").string();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "cupsd did not answer within a minute";
}

// SIGCONT comes first because a frozen process would not act on SIGTERM, and waitpid would then
// block for ever.
void CupsServer::Kill() {
    if (pid_ > 0) {
        kill(pid_, SIGCONT);
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

std::string CupsServer::Restart() {
    Kill();
    return Spawn();
}

// A stopped process keeps its socket open, so clients can connect and then wait, whereas after
// Kill they find no service.
void CupsServer::Freeze() {
    if (pid_ > 0) {
        kill(pid_, SIGSTOP);
    }
}

void CupsServer::Thaw() {
    if (pid_ > 0) {
        kill(pid_, SIGCONT);
    }
}

// The queues' settings lie in /etc/cups, so removing root_ would not take them along. The
// scheduler ends before its folders are deleted. Errors are ignored because the destructor calls
// this, and the emptied state makes a second call harmless. ESTAMPOR_KEEP_CUPS leaves the private
// folder for inspection.
void CupsServer::Stop() {
    for (const Queue& q : queues_) {
        std::error_code ignored;
        fs::remove(q.backendConfig, ignored);
    }
    queues_.clear();
    Kill();
    if (!root_.empty() && std::getenv("ESTAMPOR_KEEP_CUPS") == nullptr) {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    root_.clear();
}

fs::path CupsServer::AddQueue(const std::string& name, bool makeDefault) {
    // The process number keeps test programs running side by side apart in the shared /etc/cups,
    // and the counter keeps queues apart: process 4321 starts with estampor4321q0, read from
    // cups-pdf-estampor4321q0.conf.
    const std::string suffix = "estampor" + std::to_string(getpid()) + "q" + std::to_string(nextQueue_++);
    Queue q{name, root_ / ("pdf-" + name), kBackendConfigFolder / ("cups-pdf-" + suffix + ".conf")};
    fs::create_directory(q.output);
    chmod(q.output.c_str(), 0777);
    // Written before lpadmin makes the queue, so that the settings exist when the first job
    // arrives. Out and AnonDirName name the same folder, so PDFs land there whether or not the
    // job's user is known.
    WriteFile(q.backendConfig, "Out " + q.output.string() + "\nAnonDirName " + q.output.string() +
                                   "\nSpool " + (root_ / "pdf-spool").string() + "\nLabel 2\nLog " +
                                   (root_ / "log").string() + "\nGrp lp\n");
    // A queue added again under the same name starts afresh with its new folder.
    RemoveQueue(name);
    // Recorded after RemoveQueue, which would drop it by name, and before lpadmin, so that Stop
    // removes the settings file even if lpadmin fails.
    queues_.push_back(q);
    int status = -1;
    Run("lpadmin -p '" + name + "' -v cups-pdf:/" + suffix +
            " -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd -E",
        &status);
    if (status != 0) {
        throw std::runtime_error("lpadmin could not add " + name);
    }
    if (makeDefault) {
        Run("lpadmin -d '" + name + "'", &status);
        if (status != 0) {
            throw std::runtime_error("lpadmin could not make " + name + " the default");
        }
    }
    return q.output;
}

// An unknown name is harmless: the outcome of lpadmin is not looked at and the loop finds nothing
// to erase.
void CupsServer::RemoveQueue(const std::string& name) {
    Run("lpadmin -x '" + name + "'");
    for (auto it = queues_.begin(); it != queues_.end();) {
        if (it->name == name) {
            std::error_code ignored;
            fs::remove(it->backendConfig, ignored);
            it = queues_.erase(it);
        } else {
            ++it;
        }
    }
}

int CupsServer::LastJobId(const std::string& queue) const {
    std::istringstream lines(Run("lpstat -W all -o '" + queue + "'"));
    int last = 0;
    for (std::string line; std::getline(lines, line);) {
        // The search starts after the queue's name, which may itself hold dashes: for queue "a-b"
        // the line "a-b-7 ..." has its dash at index 3 and gives 7. The largest number is kept, so
        // the order of the lines does not matter.
        const auto dash = line.find('-', queue.size());
        if (line.rfind(queue + "-", 0) == 0 && dash != std::string::npos) {
            last = std::max(last, std::atoi(line.c_str() + dash + 1));
        }
    }
    return last;
}

fs::path CupsServer::SpooledDocument(int jobId) const {
    char name[32];
    // Job 12 gives d00012-001, the first document of that job in the scheduler's spool.
    std::snprintf(name, sizeof name, "d%05d-001", jobId);
    return root_ / "spool" / name;
}

int CupsServer::JobCount(const std::string& queue) const {
    const std::string out = Run("lpstat -W all -o '" + queue + "'");
    // lpstat prints one line per job, so the line ends are the count.
    return static_cast<int>(std::count(out.begin(), out.end(), '\n'));
}

std::vector<fs::path> CupsServer::WaitForPdfs(const std::string& queue, std::size_t count,
                                              std::chrono::seconds deadline) const {
    const auto found =
        std::find_if(queues_.begin(), queues_.end(), [&](const Queue& q) { return q.name == queue; });
    if (found == queues_.end()) {
        return {};
    }
    const auto end = std::chrono::steady_clock::now() + deadline;
    std::vector<fs::path> pdfs;
    // Both conditions are needed: a PDF may appear while its job is still running, and an idle
    // queue may not have received its jobs yet. `count` is a minimum. The clock is checked after a
    // look at the folder, so even a zero deadline gets one pass.
    for (;;) {
        pdfs.clear();
        for (const auto& entry : fs::directory_iterator(found->output)) {
            if (entry.path().extension() == ".pdf") {
                pdfs.push_back(entry.path());
            }
        }
        const bool idle = Run("lpstat -W not-completed -o '" + queue + "'").empty();
        if ((idle && pdfs.size() >= count) || std::chrono::steady_clock::now() > end) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Sorted by number and not by name, which would put job 10 before job 9.
    std::sort(pdfs.begin(), pdfs.end(),
              [](const fs::path& a, const fs::path& b) { return JobNumber(a) < JobNumber(b); });
    return pdfs;
}

} // namespace estampor::test
