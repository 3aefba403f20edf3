#include "app/Launch.h"
#include "app/MainWindow.h"
#include "app/TrayAccessible.h"
#include "platform/ApplicationIcon.h"
#include "platform/Memory.h"
#include "platform/Messages.h"
#include "platform/PortalDesktopGrabber.h"
#include "platform/Services.h"
#include "platform/TerminationSignals.h"
#include "platform/Translations.h"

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
    estampor::platform::KeepLargeBuffersReturnable();
    // Decided before anything else, so that --help, --version and a second copy touch nothing.
    estampor::Launch launch(argc, argv);
    if (launch.Finished()) {
        return launch.ExitCode();
    }
    const bool chosenPlatform = Defined("QT_QPA_PLATFORM");
    if (!chosenPlatform && !Defined("DISPLAY") && !Defined("WAYLAND_DISPLAY")) {
        std::fputs(kNoSession, stderr);
        return 1;
    }

    if (!chosenPlatform && Defined("DISPLAY") && estampor::platform::IsWaylandSession()) {
        // On a Wayland desktop the window goes through Xwayland by default: there it can skip
        // the taskbar, stay on top, be put at the desktop's corner and own the clipboard while
        // hidden, none of which a native Wayland window may do. The grab goes through the
        // portal either way; QT_QPA_PLATFORM=wayland chooses the native window.
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");
    }
    estampor::InstallTrayAccessibility();
    g_startingApplication = true;
    const QtMessageHandler previous = qInstallMessageHandler(StartupMessageHandler);
    QApplication application(argc, argv);
    qInstallMessageHandler(previous);
    g_startingApplication = false;

    QApplication::setApplicationName(estampor::platform::ApplicationTitle());
    // Qt's own buttons and dialogs speak French like the rest, whatever the locale.
    estampor::platform::InstallFrenchQtTranslations(application);
    QApplication::setWindowIcon(estampor::platform::ApplicationIcon());
    QGuiApplication::setDesktopFileName(QString::fromLatin1(estampor::platform::kApplicationId));
    // The window is hidden most of the time; a message box that closes then must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);

    estampor::AppState state;
    estampor::MainWindow window(state, estampor::platform::SystemServices());
    window.Initialise();
    launch.Serve(window);

    // A session that ends saves the settings as a close does.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &window,
                     [&window](QSessionManager&) { window.SessionEnding(); });
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &window,
                     [&window] { window.SessionEnding(); });
    // A termination signal or the session's end always ends the program, saved or not: not
    // quit(), which closes the window, and a close whose save fails is abandoned.
    const auto endNow = [&window] { QCoreApplication::exit(window.SessionEnding() ? 0 : 1); };
    estampor::platform::OnTerminationSignal(&window, endNow);
    estampor::platform::OnQuitRequest(&window, endNow);
    // A lost display ends the process from inside Qt; the settings are saved on the way out.
    const estampor::platform::ExitHook lostDisplay([&window] { window.SessionEnding(); });

    window.show();
    return QApplication::exec();
}
