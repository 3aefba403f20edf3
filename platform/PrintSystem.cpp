#include "platform/PrintSystem.h"

#include "platform/PrintJob.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QPrinter>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace estampor::platform {

namespace {
const char* const kNoPrinter = "Aucune imprimante par défaut sélectionnée";
} // namespace

struct PrintSystemQuestion::State {
    std::function<void()> work;
    std::mutex mutex;
    std::condition_variable changed;
    bool answered = false;
    // Touched on the GUI thread only: the event loops waiting for this answer.
    std::vector<QEventLoop*> waiting;
    // Guarded by `mutex`: what runs on the GUI thread once answered.
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> followers;

    // On the thread that ran the work: marks it answered and wakes the GUI thread.
    void Answer(const std::shared_ptr<State>& self) {
        work = nullptr; // what the work owned goes here, on its own thread
        std::vector<std::pair<QPointer<QObject>, std::function<void()>>> then;
        {
            const std::lock_guard lock(mutex);
            answered = true;
            then.swap(followers);
        }
        changed.notify_all();
        if (QCoreApplication* application = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                application,
                [self, then = std::move(then)] {
                    for (QEventLoop* loop : self->waiting) {
                        loop->quit();
                    }
                    for (const auto& [context, follow] : then) {
                        if (context) {
                            follow();
                        }
                    }
                },
                Qt::QueuedConnection);
        }
    }
};

namespace {

// The print system's thread: questions run there one at a time, in the order asked. It is never
// joined nor destroyed, since a question may still hang in a CUPS call when the program ends.
class QuestionQueue {
  public:
    static QuestionQueue& Instance() {
        static QuestionQueue* queue = new QuestionQueue;
        return *queue;
    }

    void Push(std::shared_ptr<PrintSystemQuestion::State> state) {
        {
            const std::lock_guard lock(mutex_);
            pending_.push_back(std::move(state));
        }
        wake_.notify_one();
    }

  private:
    QuestionQueue() {
        std::thread([this] { Serve(); }).detach();
    }

    [[noreturn]] void Serve() {
        for (;;) {
            std::shared_ptr<PrintSystemQuestion::State> state;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !pending_.empty(); });
                state = std::move(pending_.front());
                pending_.pop_front();
            }
            state->work();
            state->Answer(state);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<PrintSystemQuestion::State>> pending_;
};

} // namespace

PrintSystemQuestion::PrintSystemQuestion(std::function<void()> work, Turn turn)
    : state_(std::make_shared<State>()) {
    state_->work = std::move(work);
    if (turn == Turn::InTurn) {
        QuestionQueue::Instance().Push(state_);
    } else {
        std::thread([state = state_] {
            state->work();
            state->Answer(state);
        }).detach();
    }
}

bool PrintSystemQuestion::Answered() const {
    const std::lock_guard lock(state_->mutex);
    return state_->answered;
}

bool PrintSystemQuestion::Wait(std::chrono::milliseconds limit) const {
    if (Answered()) {
        return true;
    }
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || QThread::currentThread() != application->thread()) {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, limit, [this] { return state_->answered; });
    }
    QEventLoop loop;
    QTimer limiter;
    limiter.setSingleShot(true);
    QObject::connect(&limiter, &QTimer::timeout, &loop, &QEventLoop::quit);
    limiter.start(limit);
    state_->waiting.push_back(&loop);
    // The loop also ends when the application quits (a termination signal): the question is then
    // given up at once, whatever it waits for.
    if (!Answered()) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    state_->waiting.erase(std::find(state_->waiting.begin(), state_->waiting.end(), &loop));
    return Answered();
}

void PrintSystemQuestion::WhenAnswered(QObject* context, std::function<void()> then) const {
    {
        const std::lock_guard lock(state_->mutex);
        if (!state_->answered) {
            state_->followers.emplace_back(context, std::move(then));
            return;
        }
    }
    QMetaObject::invokeMethod(context, std::move(then), Qt::QueuedConnection);
}

QString PrintSystemSilenceText(const QString& queue) {
    return CupsFailureText(queue, {CupsVerdict::NoAnswer, 0, "le service n'a pas répondu à temps"});
}

std::unique_ptr<QPrinter> MakePrinter(const QString& name, std::chrono::milliseconds limit) {
    return AskPrintSystem<std::unique_ptr<QPrinter>>(
        [name] {
            auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
            if (!name.isEmpty()) {
                printer->setPrinterName(name);
            }
            return printer;
        },
        limit, name);
}

void PreparePrinter(std::unique_ptr<QPrinter>& printer, const PrinterService& printers, bool mustBeListed,
                    std::chrono::milliseconds limit) {
    if (printer && printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty()) {
        return; // printing to a named file, as the setup dialog allows
    }
    // A printer object made while no printer was installed falls back to writing a file it has
    // no name for: it is made again on the default printer, as is a missing one.
    const bool remake =
        !printer || printer->outputFormat() != QPrinter::NativeFormat || printer->printerName().isEmpty();
    struct Lists {
        QStringList installed;
        std::unique_ptr<QPrinter> made;
    };
    Lists lists = AskPrintSystem<Lists>(
        [printers, remake, limit] {
            Lists found;
            found.installed = printers.Installed();
            if (found.installed.isEmpty()) {
                // A scheduler that is down lists no printer either: that is not "none installed".
                const CupsOutcome answer = ProbeScheduler(limit, false);
                if (answer.verdict != CupsVerdict::Accepted) {
                    throw std::runtime_error(CupsFailureText(QString(), answer).toStdString());
                }
                throw std::runtime_error(kNoPrinter);
            }
            if (remake) {
                const QString fallback = printers.Default();
                if (fallback.isEmpty()) {
                    throw std::runtime_error(kNoPrinter);
                }
                found.made = std::make_unique<QPrinter>(QPrinter::HighResolution);
                found.made->setPrinterName(fallback);
            }
            return found;
        },
        limit, remake ? QString() : printer->printerName());
    if (lists.made) {
        printer = std::move(lists.made);
    }
    if (mustBeListed && !lists.installed.contains(printer->printerName())) {
        throw std::runtime_error(QStringLiteral("L'imprimante « %1 » n'est plus installée")
                                     .arg(printer->printerName())
                                     .toStdString());
    }
}

struct RememberedPrinter::Found {
    bool answered = false; // false: the print system did not answer the look-up
    std::unique_ptr<QPrinter> printer;
};

RememberedPrinter::RememberedPrinter(const QString& name, const PrinterService& printers)
    : name_(name), printers_(printers) {
    Ask();
}

void RememberedPrinter::Ask() {
    found_ = std::make_shared<Found>();
    question_ = std::make_unique<PrintSystemQuestion>([found = found_, name = name_, printers = printers_] {
        // Qt's list of printers is empty when the scheduler is down: that is no answer.
        if (ProbeScheduler(kCupsTimeLimit, false).verdict != CupsVerdict::Accepted) {
            return;
        }
        for (const QString& installed : printers.Installed()) {
            if (installed.compare(name, Qt::CaseInsensitive) == 0) {
                found->printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
                found->printer->setPrinterName(installed);
                break;
            }
        }
        found->answered = true;
    });
}

std::unique_ptr<QPrinter> RememberedPrinter::Take(std::chrono::milliseconds limit) {
    if (question_->Answered() && !found_->answered) {
        Ask(); // the print system did not answer before: asked again
    }
    if (!question_->Wait(limit) || !found_->answered) {
        throw std::runtime_error(PrintSystemSilenceText().toStdString());
    }
    return std::move(found_->printer);
}

void DescribePageLater(const QString& printer, bool landscape, QObject* context,
                       std::function<void(std::optional<PageDescription>)> done,
                       std::chrono::milliseconds limit) {
    auto made = std::make_shared<std::unique_ptr<QPrinter>>();
    const PrintSystemQuestion question([made, printer, landscape] {
        auto object = std::make_unique<QPrinter>(QPrinter::HighResolution);
        if (!printer.isEmpty()) {
            object->setPrinterName(printer);
        }
        if (object->outputFormat() != QPrinter::NativeFormat) {
            return; // no printer installed
        }
        object->setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        *made = std::move(object);
    });
    // Whichever comes first, the answer or the limit, calls `done`; the other finds it done.
    auto finish = std::make_shared<std::function<void(std::optional<PageDescription>)>>(std::move(done));
    question.WhenAnswered(context, [made, finish, landscape] {
        if (*finish) {
            const auto call = std::exchange(*finish, nullptr);
            call(*made ? std::optional(DescribePage(**made, landscape)) : std::nullopt);
        }
    });
    QTimer::singleShot(limit, context, [finish] {
        if (*finish) {
            std::exchange(*finish, nullptr)(std::nullopt);
        }
    });
}

} // namespace estampor::platform
