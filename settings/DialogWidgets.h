#pragma once
// The few controls the two dialogs need beyond plain Qt widgets: the gradient background,
// the captioned radio group, the framed group box and the JPEG quality spin field.

#include <QColor>
#include <QFont>
#include <QSize>
#include <QSpinBox>
#include <QStringList>
#include <QWidget>

#include <vector>

class QButtonGroup;
class QDialog;
class QRadioButton;

namespace estampor {

// The dialogs' font: MS Sans Serif at 8 points (11 pixels), or the desktop's sans-serif.
QFont DialogFont();

// What both dialogs are: application-modal, of a fixed size, with a title and a close button
// but no other caption-bar buttons, in the dialogs' font.
void SetUpFixedDialog(QDialog& dialog, const QString& objectName, const QString& title, QSize size);

// A panel filled with a gradient drawn in a fixed number of bands, from top to bottom.
class FillPanel : public QWidget {
    Q_OBJECT
  public:
    FillPanel(QColor from, QColor to, int steps, QWidget* parent = nullptr);
    QColor ColorAt(int y) const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor from_;
    QColor to_;
    int steps_;
};

// A frameless group of radio buttons laid out in columns, item 0 at the top of the first
// column and filling each column downwards. ItemIndex is -1 when no item is selected.
class RadioGroup : public QWidget {
    Q_OBJECT
  public:
    RadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent = nullptr);

    int ItemIndex() const;
    // An index outside the items selects the nearest one; any negative index selects none.
    void SetItemIndex(int index);
    int Count() const { return static_cast<int>(buttons_.size()); }
    QRadioButton* Item(int index) const { return buttons_.at(static_cast<std::size_t>(index)); }
    QString Caption() const { return caption_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The keyboard enters the group on its selected item, as a system radio group does.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ArrangeItems();

    QString caption_;
    int columns_;
    QButtonGroup* group_;
    std::vector<QRadioButton*> buttons_;
};

// A group box with a bold shadowed caption, a background blended with what lies beneath and
// one of two frames.
class FramedGroup : public QWidget {
    Q_OBJECT
  public:
    enum class Frame { Inset3, RaisedBumpRed };
    FramedGroup(const QString& caption, int captionPixels, Frame frame, QWidget* parent = nullptr);
    QString Caption() const { return caption_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString caption_;
    int captionPixels_;
    Frame frame_;
};

// A whole-number field with arrows whose typed text may only hold digits and signs; a typed
// value outside the range is brought into it, rather than thrown away, when the field is left.
class SpinEdit : public QSpinBox {
    Q_OBJECT
  public:
    explicit SpinEdit(QWidget* parent = nullptr);

  protected:
    QValidator::State validate(QString& text, int& pos) const override;
    void fixup(QString& text) const override;
};

} // namespace estampor
