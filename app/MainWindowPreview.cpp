// The preview's handlers: PreviewBox does the drawing and the marking; these are the window's
// entries to it, and the scale buttons that redraw it.
#include "app/MainWindow.h"

#include "app/Widgets.h"

#include <QToolButton>

namespace estampor {

PreviewBox::Content MainWindow::PreviewContent() const {
    PreviewBox::Content content;
    content.Picture = state_.Image.CapturedImage();
    content.Reference = state_.Image.Reference();
    content.ScreenProportional = ToScaleButton != nullptr && ToScaleButton->isChecked();
    content.Caption = caption_;
    return content;
}

void MainWindow::PaintPreview(QPainter& canvas) {
    PreviewArea->Paint(canvas);
}

void MainWindow::PreviewMouseDown(int x, int y) {
    PreviewArea->MouseDown(x, y);
}

void MainWindow::PreviewMouseMove(int x, int y) {
    PreviewArea->MouseMove(x, y);
}

void MainWindow::PreviewMouseUp(int x, int y) {
    PreviewArea->MouseUp(x, y);
}

void MainWindow::DrawMarkRectangle(QPoint start, QPoint end, PenMode mode) {
    PreviewArea->DrawMarkRectangle(start, end, mode);
}

void MainWindow::ToScaleCommand() {
    LayoutMainWindow(*this);
    PreviewArea->RepaintNow(false);
}

void MainWindow::FullPageCommand() {
    LayoutMainWindow(*this);
    PreviewArea->RepaintNow(false);
}

void MainWindow::RepaintPreview() {
    LayoutMainWindow(*this);
    PreviewArea->RepaintNow(true);
}

} // namespace estampor
