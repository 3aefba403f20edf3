/*
 * Turns the program's reports and questions into BoxRecords, which Boxes hands to its ShowBox
 * function; ShowSystemBox is the one that puts them on screen with Qt. BusyCursor stands apart and
 * ties the wait cursor to a scope.
 */
#include "platform/Messages.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>

namespace estampor::platform {

namespace {
QMessageBox::Icon ToQt(BoxIcon icon) {
    switch (icon) {
    case BoxIcon::Question:
        return QMessageBox::Question;
    case BoxIcon::Warning:
        return QMessageBox::Warning;
    case BoxIcon::Critical:
        return QMessageBox::Critical;
    case BoxIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

bool ShowSystemBox(const BoxRecord& record) {
    QMessageBox box(ToQt(record.icon), record.caption, record.text,
                    record.kind == BoxKind::Question ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok,
                    QApplication::activeWindow());
    if (record.kind == BoxKind::Question) {
        // Enter answers Yes; Escape or closing the box answers No. A box with only OK returns Ok
        // from exec, so its result is false.
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    }
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return box.exec() == QMessageBox::Yes;
}

QString ApplicationTitle() {
    return QStringLiteral("Estampor V3.8 Multi-ecrans");
}

QString WithFullStop(const QString& text) {
    // Letters and digits sort after '.', so "Erreur" becomes "Erreur."; a text ending in '.', '!'
    // or ')' is left alone.
    if (!text.isEmpty() && text.back() > QLatin1Char('.')) {
        return text + QLatin1Char('.');
    }
    return text;
}

void Boxes::ErrorReport(const QString& text) const {
    show_({BoxKind::Error, ApplicationTitle(), WithFullStop(text), BoxIcon::Critical});
}

void Boxes::Message(const QString& text) const {
    show_({BoxKind::Plain, ApplicationTitle(), text, BoxIcon::None});
}

bool Boxes::AskYesNo(const QString& text, const QString& caption, BoxIcon icon) const {
    return show_({BoxKind::Question, caption, text, icon});
}

BusyCursor::BusyCursor() {
    // Qt stacks override cursors, so nested instances each need their own restore.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QCoreApplication::processEvents();
}

BusyCursor::~BusyCursor() {
    QGuiApplication::restoreOverrideCursor();
    QCoreApplication::processEvents();
}

} // namespace estampor::platform
