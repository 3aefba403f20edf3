#include "app/Uimprime.h"
#include "platform/Messages.h"
#include "platform/Services.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

bool g_startingApplication = false;

const char kNoSession[] =
    "estampor: aucune session graphique utilisable. Estampor est un utilitaire de bureau : lancez-le "
    "dans une session X11 (variable DISPLAY) ou Wayland (WAYLAND_DISPLAY).\n"
    "estampor: no usable graphical session (DISPLAY / WAYLAND_DISPLAY).\n";

// Qt ends the process with abort() when its display plugin cannot start; say what is missing
// and end normally instead of leaving a crash behind.
void StartupMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    if (type == QtFatalMsg && g_startingApplication) {
        std::fputs(kNoSession, stderr);
        std::_Exit(1);
    }
}

bool Defined(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

} // namespace

int main(int argc, char** argv) {
    const bool withArguments = argc > 1;
    // Decided before anything else, so that a second copy touches nothing at all.
    estampor::platform::InstanceLock instance;
    if (!instance.Register(estampor::platform::InstanceLock::DefaultDirectory(),
                           estampor::platform::InstanceLock::CurrentDisplayKey(), !withArguments)) {
        return 0;
    }
    const bool chosenPlatform = Defined("QT_QPA_PLATFORM");
    if (!chosenPlatform && !Defined("DISPLAY") && !Defined("WAYLAND_DISPLAY")) {
        std::fputs(kNoSession, stderr);
        return 1;
    }

    g_startingApplication = true;
    const QtMessageHandler previous = qInstallMessageHandler(StartupMessageHandler);
    QApplication application(argc, argv);
    qInstallMessageHandler(previous);
    g_startingApplication = false;

    QApplication::setApplicationName(estampor::platform::ApplicationTitle());
    // The window is hidden most of the time; a message box that closes then must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);

    estampor::AppState state;
    estampor::TImprime window(state, estampor::platform::SystemServices());
    window.FormCreate();

    // A session that ends saves the settings as a close does.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &window,
                     [&window](QSessionManager&) { window.SessionEnding(); });
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &window,
                     [&window] { window.SessionEnding(); });
    estampor::platform::OnTerminationSignal(&window, [&window] {
        window.SessionEnding();
        QCoreApplication::quit();
    });

    window.show();
    return QApplication::exec();
}
