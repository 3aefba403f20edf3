// The preview's handlers: PreviewBox does the drawing and the marking; these are the window's
// entries to it, and the scale buttons that redraw it.
#include "app/Uimprime.h"

#include "app/Widgets.h"

#include <QToolButton>

namespace estampor {

PreviewBox::Content TImprime::PreviewContent() const {
    PreviewBox::Content content;
    content.Picture = state_.Image.CapturedImage();
    content.Reference = state_.Image.Reference();
    content.ScreenProportional = ALEchelle != nullptr && ALEchelle->isChecked();
    // The JPEG export writes its file name in the caption; the instruction text shows it.
    content.Caption = windowTitle();
    return content;
}

void TImprime::PaintBox1Paint(QPainter& canvas) {
    PaintBox1->Paint(canvas);
}

void TImprime::PaintBox1MouseDown(int x, int y) {
    PaintBox1->MouseDown(x, y);
}

void TImprime::PaintBox1MouseMove(int x, int y) {
    PaintBox1->MouseMove(x, y);
}

void TImprime::PaintBox1MouseUp(int x, int y) {
    PaintBox1->MouseUp(x, y);
}

void TImprime::DrawMarkRectangle(QPoint start, QPoint end, PenMode mode) {
    PaintBox1->DrawMarkRectangle(start, end, mode);
}

void TImprime::ALEchelleClick() {
    LayoutMainWindow(*this);
    PaintBox1->RepaintNow(false);
}

void TImprime::PleinePageClick() {
    LayoutMainWindow(*this);
    PaintBox1->RepaintNow(false);
}

void TImprime::RepaintPreview() {
    LayoutMainWindow(*this);
    PaintBox1->RepaintNow(true);
}

} // namespace estampor
