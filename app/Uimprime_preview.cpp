#include "app/Uimprime.h"

#include "app/Widgets.h"
#include "image/PreviewGeometry.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QRegion>
#include <QToolButton>

#include <algorithm>

namespace estampor {

namespace {

QFont InstructionFont() {
    QFont font;
    // Arial where it exists, else its metric twin, else the desktop's sans-serif.
    font.setFamilies(
        {QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("sans-serif")});
    font.setPixelSize(16);
    font.setBold(true);
    return font;
}

// The pixels of a rectangle outline whose corners are the two points, both included.
// A region cannot hold a pixel twice, so inverting it twice restores every pixel.
QRegion OutlineRegion(QPoint a, QPoint b) {
    const QRect outer(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                      QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
    const QRect inner = outer.adjusted(1, 1, -1, -1);
    return inner.isValid() ? QRegion(outer).subtracted(QRegion(inner)) : QRegion(outer);
}

} // namespace

void TImprime::PaintBox1Paint(QPainter& canvas) {
    if (State().HasImage && State().CapturedImage) {
        const std::shared_ptr<Bitmap24> picture = State().CapturedImage;
        const bool screenProportional = ALEchelle != nullptr && ALEchelle->isChecked();
        const PreviewGeometry g = ComputePreviewGeometry(
            PaintBox1->width(), PaintBox1->height(), picture->Width(), picture->Height(), screenProportional,
            State().ReferenceWidth, State().ReferenceHeight);
        if (g.Valid) {
            PreviewScale = g.Scale;
            PreviewOffsetX = g.OffsetX;
            PreviewOffsetY = g.OffsetY;
        }
        if (g.Drawable()) {
            const QRect target(g.OffsetX, g.OffsetY, g.Width, g.Height);
            const qreal dpr = PaintBox1->devicePixelRatioF();
            const QSize deviceSize = (QSizeF(target.size()) * dpr).toSize();
            const QImage& scaled = PaintBox1->ScaledPicture(picture, deviceSize);
            canvas.drawImage(target, scaled);
        }
    } else {
        canvas.setFont(InstructionFont());
        canvas.setPen(QColor(Qt::blue));
        canvas.setBackground(QColor(Qt::yellow));
        canvas.setBackgroundMode(Qt::OpaqueMode);
        const QFontMetrics metrics(canvas.font());
        // The height of "G" in this font: a full line, ascent plus descent.
        const int h = metrics.boundingRect(QStringLiteral("G")).isEmpty() ? 0 : metrics.height();
        const QString lines[] = {windowTitle(), QStringLiteral("Cliquez avec le bouton droit de"),
                                 QStringLiteral("la souris sur l'icône de la barre"),
                                 QStringLiteral("des tâches, pour imprimer")};
        int y = 1;
        for (const QString& line : lines) {
            // drawText places the baseline; the text's top goes at y.
            canvas.drawText(10, y + metrics.ascent(), line);
            y += h;
        }
    }
    MarkReady = false;
}

void TImprime::PaintBox1MouseDown(int x, int y) {
    // A band still live from another button is dropped with the repaint, not redrawn by it.
    Marking = false;
    PaintBox1->RepaintNow(false);
    Marking = true;
    MarkStart = QPoint(x, y);
    MarkEnd = QPoint(x, y);
}

void TImprime::PaintBox1MouseMove(int x, int y) {
    if (!Marking) {
        return;
    }
    DrawMarkRectangle(MarkStart, MarkEnd, PenMode::NotXor);
    MarkEnd = QPoint(x, y);
    DrawMarkRectangle(MarkStart, MarkEnd, PenMode::NotXor);
}

void TImprime::PaintBox1MouseUp(int x, int y) {
    if (Marking) {
        DrawMarkRectangle(MarkStart, QPoint(x, y), PenMode::Copy);
        Marking = false;
    }
    MarkReady = true;
}

void TImprime::DrawMarkRectangle(QPoint start, QPoint end, PenMode mode) {
    QImage& canvas = PaintBox1->Canvas();
    if (canvas.isNull()) {
        return;
    }
    const QRegion outline = OutlineRegion(start, end).intersected(QRegion(PaintBox1->rect()));
    if (outline.isEmpty()) {
        return;
    }
    {
        QPainter painter(&canvas);
        // NOT(source XOR destination) with a black source inverts what lies under it.
        painter.setCompositionMode(mode == PenMode::NotXor ? QPainter::RasterOp_NotSourceXorDestination
                                                           : QPainter::CompositionMode_Source);
        for (const QRect& r : outline) {
            painter.fillRect(r, QColor(Qt::black));
        }
    }
    PaintBox1->FlushRegion(outline);
}

void TImprime::ALEchelleClick() {
    PaintBox1->RepaintNow(false);
}

void TImprime::PleinePageClick() {
    PaintBox1->RepaintNow(false);
}

void TImprime::RepaintPreview() {
    PaintBox1->RepaintNow(true);
}

} // namespace estampor
