/*
 * Builds the text of a desktop entry and writes it as an executable launcher file.
 * ChooseLauncherTarget picks a program and an icon of the kind WriteDesktopLauncher takes, and
 * DesktopEntryText formats them. Escaping has two layers: the command goes through
 * QuoteExecArgument, which ends in EscapeDesktopValue, while the folder and the icon go through
 * the latter alone.
 */
#include "export/DesktopLauncher.h"

#include "export/SafeFile.h"

#include <QDir>
#include <QFileInfo>

namespace estampor {

QString QuoteExecArgument(const QString& argument) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        // A $ becomes \$ here and \\$ after the final escape; a backslash becomes two here and
        // four in the end.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
            quoted += u'\\';
            quoted += c;
        } else if (c == u'%') {
            quoted += QStringLiteral("%%");
        } else {
            quoted += c;
        }
    }
    quoted += u'"';
    // The Exec key is a string value first: its backslashes are escaped again.
    return EscapeDesktopValue(quoted);
}

QString EscapeDesktopValue(const QString& value) {
    QString out;
    out.reserve(value.size() + 8);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'\\') {
            out += QStringLiteral("\\\\");
        } else if (c == u'\n') {
            out += QStringLiteral("\\n");
        } else if (c == u'\t') {
            out += QStringLiteral("\\t");
        } else if (c == u'\r') {
            out += QStringLiteral("\\r");
        } else if (c == u' ' && i == 0) {
            out += QStringLiteral("\\s");
        } else {
            out += c;
        }
    }
    return out;
}

QString ApplicationId() {
    return QStringLiteral(ESTAMPOR_APP_ID);
}

QStringList InstalledProgramPaths() {
    QStringList paths{QStringLiteral(ESTAMPOR_INSTALLED_PROGRAM)};
    const QString package = QStringLiteral("/usr/bin/estampor");
    if (!paths.contains(package)) {
        paths.push_back(package);
    }
    return paths;
}

bool InsideBuildFolder(const QString& path) {
    QDir folder = QFileInfo(path).absoluteDir();
    for (;;) {
        if (folder.exists(QStringLiteral("CMakeCache.txt"))) {
            return true;
        }
        // cdUp fails at the root, which ends the climb.
        if (!folder.cdUp()) {
            return false;
        }
    }
}

LauncherTarget ChooseLauncherTarget(const QString& running, const QStringList& installed,
                                    const QStringList& dataFolders) {
    LauncherTarget target{running, ApplicationId()};
    if (InsideBuildFolder(running)) {
        for (const QString& copy : installed) {
            const QFileInfo file(copy);
            if (file.isFile() && file.isExecutable()) {
                target.program = file.absoluteFilePath();
                break;
            }
        }
        // No installed copy was usable: the build folder's program is kept, with the icon by its
        // theme name.
        if (target.program == running) {
            return target;
        }
    }
    // <prefix>/bin/estampor: the icon was installed under <prefix>/share.
    const QString share =
        QDir::cleanPath(QFileInfo(target.program).absolutePath() + QStringLiteral("/../share"));
    // For /opt/x/bin/estampor, share is /opt/x/share once cleanPath has resolved the dots. The
    // data folders are cleaned the same way below, so that equal folders compare equal as text.
    const QString iconFile =
        share + QStringLiteral("/icons/hicolor/scalable/apps/") + ApplicationId() + QStringLiteral(".svg");
    bool themed = false;
    for (const QString& folder : dataFolders) {
        themed = themed || QDir::cleanPath(folder) == share;
    }
    if (!themed && QFileInfo(iconFile).isFile()) {
        target.icon = iconFile;
    }
    return target;
}

QString DesktopEntryText(const QString& programPath, const QString& icon) {
    QString folder = QFileInfo(programPath).absolutePath();
    // A program in the root folder already gives "/", which must not become "//".
    if (!folder.endsWith(u'/')) {
        folder += u'/';
    }
    // All three values go into one arg call, which replaces the markers in a single pass. With
    // chained calls, a %2 inside the program's path would be taken for a marker.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Estampor\n"
                          "Exec=%1\n"
                          "Path=%2\n"
                          "Icon=%3\n")
        .arg(QuoteExecArgument(programPath), EscapeDesktopValue(folder), EscapeDesktopValue(icon));
}

QString WriteDesktopLauncher(const QString& desktopFolder, const QString& programPath, const QString& icon) {
    const QString path = QDir(desktopFolder).filePath(QStringLiteral("Estampor.desktop"));
    const QByteArray text = DesktopEntryText(programPath, icon).toUtf8();
    using P = QFileDevice::Permission;
    // Mode 0755: the owner may also write, everyone may read and run.
    const QFileDevice::Permissions executable =
        P::ReadOwner | P::WriteOwner | P::ExeOwner | P::ReadGroup | P::ExeGroup | P::ReadOther | P::ExeOther;
    WriteFileAtomically(path, text.constData(), static_cast<std::size_t>(text.size()), executable);
    return path;
}

} // namespace estampor
