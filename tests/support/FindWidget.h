#pragma once
// The window's controls as a person or an accessibility tool finds them: by their object name
// in the window's tree of objects, not through the window's members.

#include <QObject>
#include <QString>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <stdexcept>
#include <string>

namespace estampor::test {

// The descendant of `window` named `objectName`, of type T. Throws when there is none, so that
// a test of a control that went missing fails with its name instead of crashing.
template <class T = QWidget> T* FindNamed(const QObject& window, const char* objectName) {
    T* found = window.findChild<T*>(QString::fromLatin1(objectName));
    if (found == nullptr) {
        throw std::logic_error(std::string("no ") + T::staticMetaObject.className() + " named " + objectName);
    }
    return found;
}

// A button of the window's toolbar or its panel, by its object name ("PrintButton"…).
inline QToolButton* FindButton(const QWidget& window, const char* objectName) {
    return FindNamed<QToolButton>(window, objectName);
}

// The timer of the window's start-up show, which ends the show when it runs out.
inline QTimer* StartupShowTimer(const QObject& window) {
    return FindNamed<QTimer>(window, "StartupShowTimer");
}

} // namespace estampor::test
