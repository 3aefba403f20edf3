/*
 * Holds the look and behaviour the dialogs share: their window set-up and font, and widgets that
 * paint their own background, caption or frame. Sizes are in pixels throughout, and the painted
 * widgets work out their drawing from their current size at each paint. RadioGroup places its own
 * buttons and numbers them through a QButtonGroup, so item numbers and button ids are the same
 * thing. SpinEdit splits its work between validate, which decides what may stand in the field
 * while typing, and fixup, which repairs it when editing ends.
 */
#include "settings/DialogWidgets.h"

#include <QButtonGroup>
#include <QDialog>
#include <QFocusEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QRadioButton>
#include <qdrawutil.h>

#include <algorithm>
#include <limits>

namespace estampor {

namespace {

QFont CaptionFont(int pixels) {
    QFont font = DialogFont();
    font.setPixelSize(pixels);
    font.setBold(true);
    return font;
}

// Caption text with a grey shadow one pixel down and right.
void DrawShadowedText(QPainter& painter, const QRect& box, int flags, const QString& text) {
    painter.setPen(QColor(128, 128, 128));
    painter.drawText(box.translated(1, 1), flags, text);
    // The black text must come second, so that it covers the shadow where the two overlap.
    painter.setPen(Qt::black);
    painter.drawText(box, flags, text);
}

} // namespace

// Call this before creating the dialog's controls: they inherit the font, and their size hints
// depend on it. CustomizeWindowHint switches off the default title bar buttons, so only those
// listed appear. Changing window flags hides a window that is already visible, another reason to
// do it at the start.
void SetUpFixedDialog(QDialog& dialog, const QString& objectName, const QString& title, QSize size) {
    dialog.setObjectName(objectName);
    dialog.setWindowTitle(title);
    dialog.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setFont(DialogFont());
    dialog.setFixedSize(size);
}

QFont DialogFont() {
    QFont font;
    // The captions were laid out for a narrow font: after MS Sans Serif itself, prefer fonts of
    // Arial's widths; the desktop's own sans-serif (often wider) comes last.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("Arimo")});
    font.setStyleHint(QFont::SansSerif);
    // A size in pixels keeps the text in proportion to the control geometries, which are pixels
    // too; a size in points would vary with the screen's resolution setting.
    font.setPixelSize(11);
    return font;
}

// At least one step is kept, since ColorAt and paintEvent both depend on a positive count.
FillPanel::FillPanel(QColor from, QColor to, int steps, QWidget* parent)
    : QWidget(parent), from_(from), to_(to), steps_(std::max(steps, 1)) {}

// Finds the band that holds y, then blends the two colours by the band's share of the way. With
// height 441, 64 steps and green going from 255 to 0, y = 220 falls in band 31, the share is 31/63
// and green is 130. Dividing by one less than the count makes band 63 exactly the end colour. A y
// outside the panel takes the nearest band, and a single band has the start colour.
QColor FillPanel::ColorAt(int y) const {
    const int h = std::max(height(), 1);
    const int band = std::clamp(y * steps_ / h, 0, steps_ - 1);
    const double t = steps_ > 1 ? static_cast<double>(band) / (steps_ - 1) : 0.0;
    auto mix = [t](int a, int b) { return static_cast<int>(a + (b - a) * t + 0.5); };
    return QColor(mix(from_.red(), to_.red()), mix(from_.green(), to_.green()),
                  mix(from_.blue(), to_.blue()));
}

void FillPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int h = height();
    for (int band = 0; band < steps_; ++band) {
        // Each edge is computed from the band number and not by adding a rounded height, so
        // neighbours meet without a gap and the last band ends at the full height. At height 441
        // with 64 bands, the first covers rows 0 to 5 and the next rows 6 to 12. In a panel lower
        // than the band count some bands are empty.
        const int top = band * h / steps_;
        const int bottom = (band + 1) * h / steps_;
        painter.fillRect(0, top, width(), bottom - top, ColorAt(top));
    }
}

// A column count below 1 becomes 1, because ArrangeItems divides by it.
RadioGroup::RadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent)
    : QWidget(parent), caption_(caption), columns_(std::max(columns, 1)), group_(new QButtonGroup(this)) {
    // The caption is painted, not a label: a screen reader learns it from the name.
    setAccessibleName(caption);
    QFont itemFont = DialogFont();
    itemFont.setBold(true);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        button->setFont(itemFont);
        // With no blur the effect is a hard copy of the button one pixel down and right, matching
        // the painted captions. The button takes ownership of the effect.
        auto* shadow = new QGraphicsDropShadowEffect(button);
        shadow->setOffset(1, 1);
        shadow->setBlurRadius(0);
        shadow->setColor(QColor(128, 128, 128));
        button->setGraphicsEffect(shadow);
        // The id is the item's index, which is what lets ItemIndex return the group's checked id
        // directly.
        group_->addButton(button, i);
        button->installEventFilter(this);
        buttons_.push_back(button);
    }
    ArrangeItems();
}

int RadioGroup::ItemIndex() const {
    return group_->checkedId();
}

// In the exclusive group, checking one button unchecks the former one, so a valid index needs a
// single call. With nine items, index 20 selects item 8. A group without items ignores the call.
void RadioGroup::SetItemIndex(int index) {
    if (buttons_.empty()) {
        return;
    }
    if (index < 0) {
        // An exclusive group refuses to uncheck its last checked button.
        group_->setExclusive(false);
        for (QRadioButton* button : buttons_) {
            button->setChecked(false);
        }
        group_->setExclusive(true);
        return;
    }
    Item(std::min(index, Count() - 1))->setChecked(true);
}

// Watches the buttons, since they receive the focus and not the group. When Tab or Shift+Tab lands
// on an unselected button, focus goes on to the selected one and the event is swallowed. The
// FocusIn this causes has the selected button as its target, so it passes through and does not
// loop. Focus from a click or any other cause is left alone.
bool RadioGroup::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        QAbstractButton* checked = group_->checkedButton();
        if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && checked &&
            checked != watched) {
            checked->setFocus(reason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// For nine items in three columns at 345 by 75, there are 3 rows of 18 pixels starting at 17, and
// columns 111 wide. Item 4 is in column 1, row 1, at x = 119 and y = 35.
void RadioGroup::ArrangeItems() {
    if (buttons_.empty()) {
        return;
    }
    const int perColumn = (Count() + columns_ - 1) / columns_;
    const int captionHeight = 16;
    // The lower bound gives each row at least one pixel when the group has little or no height.
    const int usable = std::max(height() - captionHeight - 5, perColumn);
    const int rowHeight = usable / perColumn;
    const int top = captionHeight + 1 + (usable % perColumn) / 2;
    const int columnWidth = (width() - 10) / columns_;
    for (int i = 0; i < Count(); ++i) {
        Item(i)->setGeometry(8 + (i / perColumn) * columnWidth, top + (i % perColumn) * rowHeight,
                             columnWidth, rowHeight);
    }
}

// No Qt layout manages the buttons, so they must be placed again whenever the size changes.
void RadioGroup::resizeEvent(QResizeEvent*) {
    ArrangeItems();
}

void RadioGroup::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(CaptionFont(13));
    // The height of 16 has to agree with captionHeight in ArrangeItems, or the caption and the
    // first row would overlap.
    DrawShadowedText(painter, QRect(0, 0, width(), 16), Qt::AlignLeft | Qt::AlignVCenter, caption_);
}

FramedGroup::FramedGroup(const QString& caption, int captionPixels, Frame frame, QWidget* parent)
    : QWidget(parent), caption_(caption), captionPixels_(captionPixels), frame_(frame) {
    setAccessibleName(caption);
}

// The frame starts half a text height down, so the caption straddles its top edge. Background,
// frame and caption are painted in that order, each over the one before.
void FramedGroup::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFont font = CaptionFont(captionPixels_);
    const QFontMetrics metrics(font);
    const int captionTop = metrics.height() / 2;
    const QRect frameRect(0, captionTop, width(), height() - captionTop);

    // Own colour at 40 %: the panel beneath shows through at 60 %.
    QColor face = palette().color(QPalette::Button);
    face.setAlphaF(0.4);
    painter.fillRect(frameRect, face);

    if (frame_ == Frame::Inset3) {
        qDrawShadePanel(&painter, frameRect, palette(), true, 3);
    } else {
        // The reds go into a local copy of the palette, so the group's own colours and those its
        // children inherit stay unchanged.
        QPalette red = palette();
        red.setColor(QPalette::Light, QColor(255, 96, 96));
        red.setColor(QPalette::Dark, QColor(128, 0, 0));
        red.setColor(QPalette::Mid, QColor(192, 0, 0));
        qDrawShadeRect(&painter, frameRect, red, false, 1, 1);
    }

    // The patch is 6 pixels wider than the text, and the shift by 3 below leaves the same margin
    // on both sides.
    const QRect captionRect(8, 0, metrics.horizontalAdvance(caption_) + 6, metrics.height());
    painter.fillRect(captionRect, face);
    painter.setFont(font);
    DrawShadowedText(painter, captionRect.adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, caption_);
}

SpinEdit::SpinEdit(QWidget* parent) : QSpinBox(parent) {}

// Invalid refuses the keystroke, while Intermediate lets unfinished text stand until fixup sees
// it. With a range of 1 to 100, "70" is acceptable, "250", "" and "+" are intermediate, and "7a"
// is refused. The test against 128 is there because isDigit also accepts digits of other scripts.
QValidator::State SpinEdit::validate(QString& text, int&) const {
    for (const QChar c : text) {
        if (!(c.isDigit() && c.unicode() < 128) && c != QLatin1Char('+') && c != QLatin1Char('-')) {
            return QValidator::Invalid;
        }
    }
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value >= minimum() && value <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
}

// Qt calls this when editing ends on text that is not acceptable. In a range of 1 to 100, "250"
// becomes 100 and "-5" becomes 1.
void SpinEdit::fixup(QString& text) const {
    // A number too long for an int is still clearly above or below the range.
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (ok) {
        text = QString::number(std::clamp<qlonglong>(value, minimum(), maximum()));
        return;
    }
    // Reached when the text does not fit even in 64 bits, or is no number. The first character may
    // be a sign and the rest must be digits, so the sign alone tells which end of the range
    // applies: twenty nines give the maximum, and the same with a minus the minimum.
    const bool digitsOnly = text.size() > 1 &&
                            std::all_of(text.begin() + 1, text.end(), [](QChar c) { return c.isDigit(); }) &&
                            (text[0].isDigit() || text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-'));
    if (digitsOnly) {
        text = QString::number(text[0] == QLatin1Char('-') ? minimum() : maximum());
    }
    // Anything else ("+-", "") is left as it is and the field goes back to its last value.
}

} // namespace estampor
