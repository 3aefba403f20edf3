#include "platform/PagePainter.h"

#include "platform/PrintJob.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPen>
#include <QPrinter>
#include <QRectF>

#include <algorithm>
#include <cmath>

namespace estampor::platform {

PageDescription DescribePage(QPrinter& printer, bool landscape) {
    // Set before the layout is read, because the paper and printable rectangles turn with the
    // orientation. The printer keeps this orientation afterwards.
    printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    const QPageLayout layout = printer.pageLayout();
    const int dpi = printer.resolution();
    PageDescription page;
    page.Paper = layout.fullRectPixels(dpi).size();
    page.PrintableArea = layout.paintRectPixels(dpi);
    page.Landscape = landscape;
    page.Measures = MeasurePrinter(printer);
    page.FooterAscent = QFontMetrics(FooterFont(), &printer).ascent();
    return page;
}

PageDescription StandInPage(bool landscape) {
    constexpr int kDpi = 600;
    const QPageLayout layout(QPageSize(QPageSize::A4),
                             landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                             QMarginsF(1.0 / 6, 1.0 / 6, 1.0 / 6, 1.0 / 6), QPageLayout::Inch);
    PageDescription page;
    page.Paper = layout.fullRectPixels(kDpi).size();
    page.PrintableArea = layout.paintRectPixels(kDpi);
    page.Landscape = landscape;
    // The footer font measured at the page's resolution, as on a printer.
    QImage device(1, 1, QImage::Format_RGB32);
    // 600 dots per inch over 0.0254 m is 23622 dots per metre once rounded.
    const int dotsPerMetre = static_cast<int>(std::lround(kDpi / 0.0254));
    device.setDotsPerMeterX(dotsPerMetre);
    device.setDotsPerMeterY(dotsPerMetre);
    page.Measures = MeasurePrinter(device);
    page.FooterAscent = QFontMetrics(FooterFont(), &device).ascent();
    // The measuring image is a single pixel, so the page's size and resolution are put in
    // afterwards, from the layout.
    page.Measures.PageWidth = page.PrintableArea.width();
    page.Measures.PageHeight = page.PrintableArea.height();
    page.Measures.DpiX = kDpi;
    page.Measures.DpiY = kDpi;
    return page;
}

PrintLayout PaintPage(QPainter& canvas, const PageDescription& page, const PrintRequest& request) {
    const PrintLayout layout = ComputePrintLayout(LayoutInputFor(request, page.Measures));
    // The font is sized in points of the device painted on; on a screen, or any device whose
    // resolution is not the printer's, it is brought back to its size on the page.
    QFont font = FooterFont();
    const int deviceDpi = canvas.device() != nullptr ? canvas.device()->logicalDpiY() : 0;
    if (deviceDpi > 0 && page.Measures.DpiY > 0 && deviceDpi != page.Measures.DpiY) {
        // For a page at 600 dpi painted on a 96 dpi device, a 10 point font becomes 62.5 points:
        // about 83 pixels, as many as 10 points take at 600 dpi. PaintSheet's scaling then shrinks
        // the text along with the page.
        font.setPointSizeF(font.pointSizeF() * page.Measures.DpiY / deviceDpi);
    }
    canvas.setFont(font);
    if (layout.DrawsImage && request.Image) {
        StretchDrawDIB(canvas, layout.PrintRect, *request.Image);
    }
    // The custom size's frame, drawn over the image's edge.
    if (layout.HasFrame) {
        canvas.setBrush(Qt::NoBrush);
        canvas.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        const PagePoint a = layout.FrameTopLeft;
        const PagePoint b = layout.FrameBottomRight;
        canvas.drawRect(QRectF(a.X, a.Y, b.X - a.X, b.Y - a.Y));
    }
    // Last, over anything beneath it; the painter's background is transparent.
    const QString footer = QString::fromStdString(request.FooterText);
    if (!footer.isEmpty()) {
        canvas.setPen(Qt::black);
        // drawText places the baseline, so the ascent, measured at the page's resolution, is added
        // to bring the top of the text to FooterOrigin.
        canvas.drawText(QPointF(layout.FooterOrigin.X, layout.FooterOrigin.Y + page.FooterAscent), footer);
    }
    return layout;
}

QRectF SheetRect(const QRectF& target, const PageDescription& page) {
    if (page.Paper.isEmpty() || target.isEmpty()) {
        return {};
    }
    // The smaller ratio keeps the whole paper inside the target. A 100 by 200 paper in a 300 by
    // 300 target gets the scale 1.5, so it measures 150 by 300 and starts 75 from the left.
    const double scale = std::min(target.width() / page.Paper.width(), target.height() / page.Paper.height());
    const QSizeF size(page.Paper.width() * scale, page.Paper.height() * scale);
    return {target.left() + (target.width() - size.width()) / 2,
            target.top() + (target.height() - size.height()) / 2, size.width(), size.height()};
}

PrintLayout PaintSheet(QPainter& canvas, const QRectF& target, const PageDescription& page,
                       const PrintRequest& request) {
    const QRectF sheet = SheetRect(target, page);
    if (sheet.isEmpty()) {
        return {};
    }
    canvas.save();
    canvas.fillRect(sheet, Qt::white);
    canvas.setRenderHint(QPainter::SmoothPixmapTransform);
    // From here the painter works in paper pixels. The white fill comes before this, as `sheet` is
    // in the target's coordinates, and the clip comes before the move to the printable area, so
    // that it covers the whole paper, margins included.
    canvas.translate(sheet.topLeft());
    canvas.scale(sheet.width() / page.Paper.width(), sheet.height() / page.Paper.height());
    // What lies past the paper's edge (a custom size pushed above the page) is not on the sheet.
    canvas.setClipRect(QRect(QPoint(0, 0), page.Paper));
    canvas.translate(page.PrintableArea.topLeft());
    const PrintLayout layout = PaintPage(canvas, page, request);
    // Drops the scale, the clip and the font and pens PaintPage set, so that the outline is drawn
    // in target coordinates; its pen of width 0 is one pixel wide at any scale.
    canvas.restore();
    canvas.save();
    canvas.setPen(QPen(Qt::darkGray, 0));
    canvas.setBrush(Qt::NoBrush);
    canvas.drawRect(sheet);
    canvas.restore();
    return layout;
}

} // namespace estampor::platform
