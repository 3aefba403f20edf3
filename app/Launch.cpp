#include "app/Launch.h"

#include "app/MainWindow.h"
#include "app/RemoteCommands.h"
#include "platform/InstanceChannel.h"

#include <unistd.h>

#include <cstdio>

namespace estampor {

namespace {

// A copy that is still starting (or busy) may take this long to take a request.
constexpr int kAnswerTimeoutMs = 30000;

void Print(FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

Launch::Launch(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    command_ = ReadCommandLine(arguments);
    using Action = CommandLine::Action;
    switch (command_.action) {
    case Action::Help:
        Print(stdout, UsageText(arguments.value(0, QStringLiteral("estampor"))));
        Finish(0);
        return;
    case Action::Version:
        Print(stdout, VersionText());
        Finish(0);
        return;
    default:
        break;
    }
    const std::string directory = platform::InstanceLock::DefaultDirectory();
    const std::string key = platform::InstanceLock::CurrentDisplayKey();
    const std::string channel = platform::ChannelPath(directory, key);
    channel_ = channel;
    if (directory.empty()) {
        Print(stderr, QStringLiteral("estampor : aucun dossier privé pour le verrou d'instance unique ; "
                                     "cette copie tourne sans lui.\n"));
    }
    // Our own options never make a second resident copy; any other argument does, by design.
    const bool alone = command_.action != Action::RunBeside;
    const bool registered = lock_.Register(
        directory, key, alone, [this, &channel] { listening_ = platform::ListenForRequests(channel); });
    if (!registered) {
        PassToRunningCopy(channel);
    }
}

Launch::~Launch() {
    if (listening_ >= 0 && commands_ == nullptr) {
        ::close(listening_);
    }
}

void Launch::Finish(int code) {
    finished_ = true;
    exitCode_ = code;
}

void Launch::PassToRunningCopy(const std::string& channel) {
    const bool capture = command_.action == CommandLine::Action::Capture;
    const platform::RequestAnswer answer =
        platform::SendRequest(channel, capture ? "capture" : "show", kAnswerTimeoutMs);
    if (answer == platform::RequestAnswer::Accepted || command_.action == CommandLine::Action::Run) {
        // A plain second start ends quietly whatever happened, as it always did.
        Finish(0);
        return;
    }
    Print(stderr,
          answer == platform::RequestAnswer::NoAnswer
              ? QStringLiteral("estampor : la copie déjà lancée ne répond pas.\n")
              : QStringLiteral("estampor : une copie lancée avec des arguments tourne déjà et ne prend "
                               "pas de demande ; fermez-la d'abord.\n"));
    Finish(1);
}

void Launch::Serve(MainWindow& window) {
    commands_ = new RemoteCommands(window);
    if (listening_ >= 0) {
        auto* listener = new platform::RequestListener(listening_, commands_, channel_);
        QObject::connect(listener, &platform::RequestListener::requested, commands_,
                         &RemoteCommands::Request);
    }
    // This start's own request, carried out when the start-up show is over (the window then
    // stays shown for --show instead of going to the tray).
    if (command_.action == CommandLine::Action::Capture) {
        commands_->Request(QStringLiteral("capture"));
    } else if (command_.action == CommandLine::Action::Show) {
        commands_->Request(QStringLiteral("show"));
    }
}

} // namespace estampor
