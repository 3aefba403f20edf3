#pragma once
// Every question Qt asks the print system (the printers installed, the default one, a printer's
// paper, margins and resolution) is asked here, on one thread kept for it and in the order asked,
// never on the GUI thread: Qt's CUPS calls wait as long as the scheduler leaves them waiting, so a
// scheduler that hangs would freeze the window and hold the program's end.
//
// The GUI thread waits for an answer at most a time limit, serving its events meanwhile (user
// input excepted), and gives the question up past it or when the application quits. A question
// given up still runs to its end on that thread, which then destroys what it made: a question
// owns whatever it uses.

#include "platform/CupsJob.h"
#include "platform/PagePainter.h"
#include "platform/Services.h"
#include "print/PrintRequest.h"

#include <QPageLayout>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

class QObject;
class QPrinter;

namespace estampor::platform {

// One question to the print system, started when made: in turn on the print system's thread, or
// alone on a thread of its own (an exchange that carries its own time limit, such as a job).
class PrintSystemQuestion {
  public:
    enum class Turn { InTurn, Alone };
    explicit PrintSystemQuestion(std::function<void()> work, Turn turn = Turn::InTurn);

    bool Answered() const;
    // Waits at most `limit` for the answer while serving the calling thread's events (user input
    // excepted); false when it did not come in time or the application is quitting.
    bool Wait(std::chrono::milliseconds limit) const;
    // Runs `then` on `context`'s thread once answered (not at all when `context` is gone).
    void WhenAnswered(QObject* context, std::function<void()> then) const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

// The words shown when the print system does not answer; `queue` may be empty.
QString PrintSystemSilenceText(const QString& queue = {});

// Asks `query` on the print system's thread and returns its answer, or throws std::runtime_error
// with the words to show: the query's own error, or PrintSystemSilenceText past `limit`.
template <class T>
T AskPrintSystem(std::function<T()> query, std::chrono::milliseconds limit, const QString& queue = {}) {
    struct Answer {
        std::optional<T> value;
        std::string error;
    };
    auto answer = std::make_shared<Answer>();
    const PrintSystemQuestion question([answer, query = std::move(query)] {
        try {
            answer->value.emplace(query());
        } catch (const std::exception& e) {
            answer->error = e.what();
        }
    });
    if (!question.Wait(limit)) {
        throw std::runtime_error(PrintSystemSilenceText(queue).toStdString());
    }
    if (!answer->value) {
        throw std::runtime_error(answer->error);
    }
    return std::move(*answer->value);
}

// A printer object in high resolution, made on the print system's thread: on `name`, or on the
// system's default printer when `name` is empty (a file printer without a name when none is
// installed). Throws as AskPrintSystem does.
std::unique_ptr<QPrinter> MakePrinter(const QString& name, std::chrono::milliseconds limit);

// Makes `printer` (made when null) fit for a job on a queue: pointed at the default printer when
// it names none or was made while no printer was installed, and with `mustBeListed` on an
// installed printer. A printer writing a named file is left as it is. The lists come from
// `printers`, asked on the print system's thread. Throws with the words to show.
void PreparePrinter(std::unique_ptr<QPrinter>& printer, const PrinterService& printers, bool mustBeListed,
                    std::chrono::milliseconds limit);

// The printer remembered by name, looked for at start without waiting for the answer.
class RememberedPrinter {
  public:
    // Looks for `name` among the installed printers, letters compared without regard to case.
    RememberedPrinter(const QString& name, const PrinterService& printers);

    // The answer, waiting at most `limit`: a printer object on the remembered printer, or null
    // when it is not installed. Throws PrintSystemSilenceText past `limit`, or when the print
    // system did not answer the look-up (it is then asked again by the next call).
    std::unique_ptr<QPrinter> Take(std::chrono::milliseconds limit);

  private:
    void Ask();

    struct Found;
    QString name_;
    PrinterService printers_;
    std::shared_ptr<Found> found_;
    std::unique_ptr<PrintSystemQuestion> question_;
};

// Asks for the page of `printer` (the default printer when empty) in the orientation given and
// returns at once. `done` runs later on `context`'s thread, once: with the page, or with nothing
// when no printer is installed or the print system did not answer within `limit`.
void DescribePageLater(const QString& printer, bool landscape, QObject* context,
                       std::function<void(std::optional<PageDescription>)> done,
                       std::chrono::milliseconds limit = kCupsTimeLimit);

} // namespace estampor::platform
