/*
 * Adds one child, standing for a tray icon, to the application's accessible object. A factory
 * handed to QAccessible makes both objects when Qt first asks for them. The application object
 * looks up the listed icon on each call, so the icon can be set, replaced or deleted after that
 * object was made.
 */
#include "app/TrayAccessible.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QCoreApplication>
#include <QPointer>
#include <QSystemTrayIcon>

namespace estampor {

namespace {

// The guarded pointer turns null when the icon is destroyed, so no caller has to unlist it.
QPointer<QSystemTrayIcon>& ListedIcon() {
    static QPointer<QSystemTrayIcon> icon;
    return icon;
}

class TrayIconAccessible : public QAccessibleObject {
  public:
    explicit TrayIconAccessible(QSystemTrayIcon* icon) : QAccessibleObject(icon) {}

    // Null once the icon is gone, since a screen reader may still hold this interface; hence the
    // checks below.
    QSystemTrayIcon* Icon() const { return static_cast<QSystemTrayIcon*>(object()); }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            return QStringLiteral("Icône d'Estampor dans la zone de notification");
        case QAccessible::Description:
            return Icon() != nullptr ? Icon()->toolTip() : QString();
        default:
            return QString();
        }
    }
    QAccessible::Role role() const override { return QAccessible::PushButton; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.invisible = Icon() == nullptr || !Icon()->isVisible();
        return s;
    }
    QRect rect() const override { return Icon() != nullptr ? Icon()->geometry() : QRect(); }
};

// The program's windows, then the tray icon.
class ApplicationWithTrayIcon : public QAccessibleApplication {
  public:
    // These three overrides must agree on the icon's place after the windows: with two windows,
    // the count is 3, child(2) is the icon and its index is 2.
    int childCount() const override { return QAccessibleApplication::childCount() + (ListedIcon() ? 1 : 0); }
    QAccessibleInterface* child(int index) const override {
        const int windows = QAccessibleApplication::childCount();
        if (index == windows && ListedIcon()) {
            return QAccessible::queryAccessibleInterface(ListedIcon().data());
        }
        return QAccessibleApplication::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child != nullptr && ListedIcon() && child->object() == ListedIcon().data()) {
            return QAccessibleApplication::childCount();
        }
        return QAccessibleApplication::indexOfChild(child);
    }
};

// Qt asks once per class name, from the object's own class up through its bases, so subclasses
// match too. Null leaves the object to Qt's other factories.
QAccessibleInterface* MakeAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("QSystemTrayIcon")) {
        return new TrayIconAccessible(static_cast<QSystemTrayIcon*>(object));
    }
    if (object != nullptr && object == QCoreApplication::instance() &&
        className == QLatin1String("QApplication")) {
        return new ApplicationWithTrayIcon;
    }
    return nullptr;
}

} // namespace

void InstallTrayAccessibility() {
    QAccessible::installFactory(MakeAccessible);
}

void ReadTrayIconAloud(QSystemTrayIcon* icon) {
    // A second call replaces the first icon; null lists none.
    ListedIcon() = icon;
}

} // namespace estampor
