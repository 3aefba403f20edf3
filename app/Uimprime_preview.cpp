#include "app/Uimprime.h"

#include <QPainter>

namespace estampor {

void TImprime::PaintBox1Paint(QPainter&) { MarkReady = false; }
void TImprime::PaintBox1MouseDown(int, int) {}
void TImprime::PaintBox1MouseMove(int, int) {}
void TImprime::PaintBox1MouseUp(int, int) {}
void TImprime::DrawMarkRectangle(QPoint, QPoint, PenMode) {}
void TImprime::ALEchelleClick() {}
void TImprime::PleinePageClick() {}
void TImprime::RepaintPreview() {}

} // namespace estampor
