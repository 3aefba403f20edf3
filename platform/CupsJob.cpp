#include "platform/CupsJob.h"

#include "platform/PrintSystem.h"

#include <cups/cups.h>
#include <cups/ipp.h>

#include <cstring>
#include <memory>
#include <string>

namespace estampor::platform {

namespace {

using Clock = std::chrono::steady_clock;

// The time limit of one attempt, shared by every request of it.
struct Deadline {
    Clock::time_point end;
    bool expired = false;
};

// libcups asks this each time a wait times out: go on waiting while the attempt has time left.
int KeepWaiting(http_t* /*http*/, void* data) {
    auto* deadline = static_cast<Deadline*>(data);
    if (Clock::now() < deadline->end) {
        return 1;
    }
    deadline->expired = true;
    return 0;
}

// A connection of this attempt to the scheduler, closed when it goes.
class Connection {
  public:
    explicit Connection(std::chrono::milliseconds limit) {
        deadline_.end = Clock::now() + limit;
        const char* server = cupsServer();
        http_ = httpConnect2(server, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                             static_cast<int>(limit.count()), nullptr);
        if (http_ == nullptr) {
            // libcups keeps no reason for a failed connection: say where it was tried.
            error_ = std::string("aucune connexion possible à ") + (server != nullptr ? server : "localhost");
            return;
        }
        // Short slices, so that the attempt ends soon after its limit whatever the request.
        httpSetTimeout(http_, 0.25, KeepWaiting, &deadline_);
    }
    ~Connection() {
        if (http_ != nullptr) {
            httpClose(http_);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    http_t* Http() const { return http_; }
    bool Expired() const { return deadline_.expired || Clock::now() >= deadline_.end; }
    const std::string& Error() const { return error_; }

  private:
    http_t* http_ = nullptr;
    Deadline deadline_;
    std::string error_;
};

std::string LastError() {
    const char* text = cupsLastErrorString();
    return text != nullptr ? text : "";
}

CupsOutcome Outcome(CupsVerdict verdict, std::string reason, int jobId = 0) {
    return {verdict, jobId, std::move(reason)};
}

// The verdict for a request that failed on `connection`.
CupsOutcome RequestFailed(const Connection& connection) {
    if (connection.Expired()) {
        return Outcome(CupsVerdict::NoAnswer, "le service n'a pas répondu à temps");
    }
    switch (cupsLastError()) {
    case IPP_STATUS_ERROR_NOT_FOUND:
        return Outcome(CupsVerdict::NoSuchQueue, LastError());
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
        return Outcome(CupsVerdict::NotAccepting, LastError());
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
        return Outcome(CupsVerdict::NoAnswer, LastError());
    default:
        return Outcome(CupsVerdict::Failed, LastError());
    }
}

std::string QueueUri(const std::string& queue) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", queue.c_str());
    return uri;
}

// The text of a state message, or else of the state reasons, as the scheduler gives them.
std::string StateWords(ipp_t* response, const char* message, const char* reasons) {
    if (ipp_attribute_t* m = ippFindAttribute(response, message, IPP_TAG_TEXT)) {
        if (const char* text = ippGetString(m, 0, nullptr); text != nullptr && *text != '\0') {
            return text;
        }
    }
    std::string words;
    if (ipp_attribute_t* r = ippFindAttribute(response, reasons, IPP_TAG_KEYWORD)) {
        for (int i = 0; i < ippGetCount(r); ++i) {
            const char* reason = ippGetString(r, i, nullptr);
            if (reason == nullptr || std::strcmp(reason, "none") == 0) {
                continue;
            }
            words += words.empty() ? "" : ", ";
            words += reason;
        }
    }
    return words;
}

// Asks the scheduler for three attributes of the queue (and of one of its jobs when jobId > 0);
// null when it did not answer, or answered with an error.
ipp_t* AskAttributes(const Connection& connection, ipp_op_t operation, const std::string& queue, int jobId,
                     const char* const (&wanted)[3]) {
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, QueueUri(queue).c_str());
    if (jobId > 0) {
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
    }
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
    ipp_t* response = cupsDoRequest(connection.Http(), request, "/");
    if (response == nullptr || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        ippDelete(response);
        return nullptr;
    }
    return response;
}

// A stopped queue takes jobs and keeps them unprinted; one that refuses jobs or is gone is
// told apart by the job's creation, with the scheduler's words.
CupsOutcome CheckQueue(const Connection& connection, const std::string& queue) {
    static const char* const kWanted[] = {"printer-state", "printer-state-message", "printer-state-reasons"};
    ipp_t* response = AskAttributes(connection, IPP_OP_GET_PRINTER_ATTRIBUTES, queue, 0, kWanted);
    if (response == nullptr) {
        return RequestFailed(connection);
    }
    CupsOutcome outcome = Outcome(CupsVerdict::Accepted, "");
    ipp_attribute_t* state = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM);
    if (state != nullptr && ippGetInteger(state, 0) == IPP_PSTATE_STOPPED) {
        outcome = Outcome(CupsVerdict::Stopped,
                          StateWords(response, "printer-state-message", "printer-state-reasons"));
    }
    ippDelete(response);
    return outcome;
}

// The job's state just after it was sent: cancelled or aborted means nothing will be printed.
CupsOutcome CheckJob(const Connection& connection, const std::string& queue, int jobId) {
    static const char* const kWanted[] = {"job-state", "job-state-reasons", "job-printer-state-message"};
    ipp_t* response = AskAttributes(connection, IPP_OP_GET_JOB_ATTRIBUTES, queue, jobId, kWanted);
    if (response == nullptr) {
        // The job was taken; not being able to read its state afterwards does not undo that.
        return Outcome(CupsVerdict::Accepted, "", jobId);
    }
    CupsOutcome outcome = Outcome(CupsVerdict::Accepted, "", jobId);
    ipp_attribute_t* state = ippFindAttribute(response, "job-state", IPP_TAG_ENUM);
    const int value = state != nullptr ? ippGetInteger(state, 0) : IPP_JSTATE_PENDING;
    if (value == IPP_JSTATE_CANCELED || value == IPP_JSTATE_ABORTED) {
        outcome = Outcome(CupsVerdict::Cancelled,
                          StateWords(response, "job-printer-state-message", "job-state-reasons"), jobId);
    }
    ippDelete(response);
    return outcome;
}

CupsOutcome Submit(const CupsDocument& document, std::chrono::milliseconds limit,
                   const std::function<void(int)>& sent) {
    const Connection connection(limit);
    if (connection.Http() == nullptr) {
        return Outcome(CupsVerdict::NoAnswer, connection.Error());
    }
    if (CupsOutcome queue = CheckQueue(connection, document.queue); queue.verdict != CupsVerdict::Accepted) {
        return queue;
    }
    cups_option_t* options = nullptr;
    int count = 0;
    for (const auto& [name, value] : document.options) {
        count = cupsAddOption(name.c_str(), value.c_str(), count, &options);
    }
    const int jobId =
        cupsCreateJob(connection.Http(), document.queue.c_str(), document.title.c_str(), count, options);
    cupsFreeOptions(count, options);
    if (jobId <= 0) {
        return RequestFailed(connection);
    }
    // From here a failure leaves a job that must not print half a document: it is cancelled.
    const auto abandon = [&] {
        CupsOutcome failed = RequestFailed(connection);
        failed.jobId = jobId;
        if (!connection.Expired()) {
            cupsCancelJob2(connection.Http(), document.queue.c_str(), jobId, 0);
        }
        return failed;
    };
    if (cupsStartDocument(connection.Http(), document.queue.c_str(), jobId, document.title.c_str(),
                          CUPS_FORMAT_PDF, 1) != HTTP_STATUS_CONTINUE) {
        return abandon();
    }
    constexpr std::size_t kChunk = 64 * 1024;
    for (std::size_t at = 0; at < document.pdf.size(); at += kChunk) {
        const std::size_t n = std::min(kChunk, document.pdf.size() - at);
        if (cupsWriteRequestData(connection.Http(), document.pdf.data() + at, n) != HTTP_STATUS_CONTINUE) {
            return abandon();
        }
    }
    if (cupsFinishDocument(connection.Http(), document.queue.c_str()) > IPP_STATUS_OK_CONFLICTING) {
        return abandon();
    }
    if (sent) {
        sent(jobId);
    }
    return CheckJob(connection, document.queue, jobId);
}

CupsOutcome Silence() {
    return Outcome(CupsVerdict::NoAnswer, "le service n'a pas répondu à temps");
}

// Runs `work` on a thread of its own while the calling (GUI) thread serves its events, user
// input excepted. The work ends by itself within `limit`; it is given up only when the
// application quits meanwhile (false), and then owns whatever it uses.
bool WaitBesideEventLoop(std::function<void()> work, std::chrono::milliseconds limit) {
    const PrintSystemQuestion exchange(std::move(work), PrintSystemQuestion::Turn::Alone);
    // A margin past the work's own limit: its last wait slice, the connection's close.
    return exchange.Wait(limit + std::chrono::seconds(2));
}

} // namespace

CupsOutcome ProbeScheduler(std::chrono::milliseconds limit, bool serveEvents) {
    const auto probe = [limit] {
        CupsOutcome outcome;
        const Connection connection(limit);
        if (connection.Http() == nullptr) {
            return Outcome(CupsVerdict::NoAnswer, connection.Error());
        }
        // The cheapest question that the scheduler itself must answer.
        ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
        static const char* const kWanted[] = {"printer-name"};
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr,
                      kWanted);
        ipp_t* response = cupsDoRequest(connection.Http(), request, "/");
        const ipp_status_t status = cupsLastError();
        const bool answered = response != nullptr;
        ippDelete(response);
        if (connection.Expired()) {
            outcome = Outcome(CupsVerdict::NoAnswer, "le service n'a pas répondu à temps");
        } else if (!answered && status != IPP_STATUS_ERROR_NOT_FOUND) {
            outcome = Outcome(CupsVerdict::NoAnswer, LastError());
        } else {
            outcome = Outcome(CupsVerdict::Accepted, "");
        }
        return outcome;
    };
    if (serveEvents) {
        auto answer = std::make_shared<CupsOutcome>();
        if (!WaitBesideEventLoop([answer, probe] { *answer = probe(); }, limit)) {
            return Silence();
        }
        return *answer;
    }
    return probe();
}

CupsOutcome SubmitDocument(CupsDocument document, std::chrono::milliseconds limit,
                           std::function<void(int)> sent) {
    auto answer = std::make_shared<CupsOutcome>();
    const bool answered =
        WaitBesideEventLoop([answer, document = std::move(document), limit,
                             sent = std::move(sent)] { *answer = Submit(document, limit, sent); },
                            limit);
    return answered ? *answer : Silence();
}

} // namespace estampor::platform
