#pragma once
// One document handed to the CUPS scheduler through its own API, so that the program knows what
// the scheduler answered: the job's number, or why there is none. Qt's print engine sends its
// file and never says whether the queue took it.
//
// Every exchange has a time limit and runs on a thread of its own while the GUI thread goes on
// serving its events (repaints, timers, termination signals; no user input), so that a scheduler
// that hangs neither freezes the window nor holds the program past the limit; a termination
// signal ends the wait at once.

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace estampor::platform {

// How one exchange with the scheduler ended.
enum class CupsVerdict {
    Accepted,     // the job exists and was neither cancelled nor aborted at once
    NoAnswer,     // no scheduler, or none that answers within the limit
    NoSuchQueue,  // the queue does not exist (any more)
    NotAccepting, // the queue refuses jobs (cupsreject)
    Stopped,      // the queue is stopped (cupsdisable): a job would wait there unprinted
    Cancelled,    // the job was cancelled or aborted as soon as it was sent
    Failed,       // any other refusal
};

struct CupsOutcome {
    CupsVerdict verdict = CupsVerdict::Failed;
    int jobId = 0;      // the scheduler's number for the job, 0 when none was made
    std::string reason; // the scheduler's own words (UTF-8), may be empty
};

// A document ready to be sent: a PDF, the queue (without any instance suffix) and job options.
struct CupsDocument {
    std::string queue;
    std::string title;
    std::vector<std::pair<std::string, std::string>> options;
    std::string pdf;
};

// The time one attempt may take before the scheduler counts as not answering.
constexpr std::chrono::milliseconds kCupsTimeLimit{15000};

// Whether the scheduler answers at all (Accepted when it does; NoAnswer otherwise). With
// `serveEvents` false the calling thread itself asks, and waits.
CupsOutcome ProbeScheduler(std::chrono::milliseconds limit = kCupsTimeLimit, bool serveEvents = true);

// Sends the document as one job. `sent` runs on the worker thread once the whole document is in
// the scheduler's hands, before the job's state is read (the tests use it to act on the job).
CupsOutcome SubmitDocument(CupsDocument document, std::chrono::milliseconds limit = kCupsTimeLimit,
                           std::function<void(int jobId)> sent = {});

} // namespace estampor::platform
