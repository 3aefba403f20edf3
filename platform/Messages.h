#pragma once
// Message boxes of the program: the general error report, plain messages and Yes/No questions.
// Every box goes through one ShowBox function: the real boxes in the program, a recorder that
// answers in tests.

#include <QString>

#include <functional>
#include <utility>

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

// Shows one box; for a question the result is the answer (true = Yes).
using ShowBox = std::function<bool(const BoxRecord&)>;
// The real, modal box over the active window.
bool ShowSystemBox(const BoxRecord& record);

// The program's boxes, built over one ShowBox.
class Boxes {
  public:
    explicit Boxes(ShowBox show) : show_(std::move(show)) {}
    // The general error report (critical icon, one OK button).
    void ErrorReport(const QString& text) const;
    // ShowMessage: the text, no icon, one OK button, captioned with the application title.
    void Message(const QString& text) const;
    // A modal Yes/No question; true only for Yes.
    bool AskYesNo(const QString& text, const QString& caption, BoxIcon icon = BoxIcon::None) const;

  private:
    ShowBox show_;
};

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
