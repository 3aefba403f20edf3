#pragma once
// Message boxes of the program: the general error report, plain messages and Yes/No questions.
// All of them go through one hook so that tests can answer them without a person.

#include <QString>

#include <functional>

namespace estampor::platform {

// Caption of the plain messages and of the error report.
QString ApplicationTitle();

// The error report's text: a full stop is added when the last character sorts after '.'.
QString WithFullStop(const QString& text);

enum class BoxKind { Error, Plain, Question };
enum class BoxIcon { None, Question, Warning, Critical };

struct BoxRecord {
    BoxKind kind;
    QString caption;
    QString text;
    BoxIcon icon;
};

// Shows the general error report (critical icon, one OK button).
void ShowErrorReport(const QString& text);
// ShowMessage: the text, no icon, one OK button, captioned with the application title.
void ShowMessage(const QString& text);
// A modal Yes/No question; true only for Yes.
bool AskYesNo(const QString& text, const QString& caption, BoxIcon icon = BoxIcon::None);

// Tests install a hook that sees every box instead of the user; for questions its result is
// the answer (true = Yes). An empty hook restores the real boxes.
using BoxHook = std::function<bool(const BoxRecord&)>;
void SetBoxHook(BoxHook hook);

// Hourglass for a command that takes visible time; waiting events are processed after
// setting it and again after restoring it.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace estampor::platform
