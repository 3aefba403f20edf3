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
    content.ScreenProportional = toScaleButton_ != nullptr && toScaleButton_->isChecked();
    content.Caption = caption_;
    return content;
}

void MainWindow::PaintPreview(QPainter& canvas) {
    previewArea_->Paint(canvas);
}

void MainWindow::PreviewMouseDown(int x, int y) {
    previewArea_->MouseDown(x, y);
}

void MainWindow::PreviewMouseMove(int x, int y) {
    previewArea_->MouseMove(x, y);
}

void MainWindow::PreviewMouseUp(int x, int y) {
    previewArea_->MouseUp(x, y);
}

void MainWindow::DrawMarkRectangle(QPoint start, QPoint end, PenMode mode) {
    previewArea_->DrawMarkRectangle(start, end, mode);
}

void MainWindow::ToScaleCommand() {
    PlaceToolbarAndPreview();
    previewArea_->RepaintNow(false);
}

void MainWindow::FullPageCommand() {
    PlaceToolbarAndPreview();
    previewArea_->RepaintNow(false);
}

void MainWindow::RepaintPreview() {
    PlaceToolbarAndPreview();
    previewArea_->RepaintNow(true);
}

} // namespace estampor
