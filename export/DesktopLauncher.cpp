#include "export/DesktopLauncher.h"

#include "export/SafeFile.h"

#include <QDir>
#include <QFileInfo>

namespace estampor {

QString QuoteExecArgument(const QString& argument) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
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

QString DesktopEntryText(const QString& programPath) {
    QString folder = QFileInfo(programPath).absolutePath();
    if (!folder.endsWith(u'/')) {
        folder += u'/';
    }
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Estampor\n"
                          "Exec=%1\n"
                          "Path=%2\n")
        .arg(QuoteExecArgument(programPath), EscapeDesktopValue(folder));
}

QString WriteDesktopLauncher(const QString& desktopFolder, const QString& programPath) {
    const QString path = QDir(desktopFolder).filePath(QStringLiteral("Estampor.desktop"));
    const QByteArray text = DesktopEntryText(programPath).toUtf8();
    using P = QFileDevice::Permission;
    const QFileDevice::Permissions executable =
        P::ReadOwner | P::WriteOwner | P::ExeOwner | P::ReadGroup | P::ExeGroup | P::ReadOther | P::ExeOther;
    WriteFileAtomically(path, text.constData(), static_cast<std::size_t>(text.size()), executable);
    return path;
}

} // namespace estampor
