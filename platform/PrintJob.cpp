#include "platform/PrintJob.h"

#include "platform/Fonts.h"
#include "platform/ImageView.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QPrinter>

#include <stdexcept>

namespace estampor::platform {

namespace {

const char* const kNoPrinter = "Aucune imprimante par défaut sélectionnée";
const char* const kEmptyImage = "L'image n'a ni largeur ni hauteur : elle ne peut être imprimée";

std::runtime_error PrintError(const QString& text) {
    return std::runtime_error(text.toStdString());
}

} // namespace

QFont FooterFont() {
    QFont font = FallbackFont(QStringLiteral("Arial"));
    font.setPointSize(9);
    return font;
}

PrinterMeasures MeasurePrinter(QPrinter& printer) {
    const QFontMetrics metrics(FooterFont(), &printer);
    PrinterMeasures m;
    m.PageWidth = printer.width();
    m.PageHeight = printer.height();
    m.DpiX = printer.logicalDpiX();
    m.DpiY = printer.logicalDpiY();
    m.LineHeight = metrics.size(Qt::TextSingleLine, QStringLiteral("Z")).height();
    m.FooterIndent = metrics.horizontalAdvance(QStringLiteral("W"));
    return m;
}

// A printer object created while no printer was installed falls back to writing a file it has
// no name for; a printer removed since it was chosen would swallow the job. Either way the job
// must fail loudly instead.
void RequireInstalledPrinter(QPrinter& printer, const PrinterService& printers) {
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        return; // printing to a named file, as the setup dialog allows
    }
    const QStringList installed = printers.Installed();
    if (installed.isEmpty()) {
        throw PrintError(QString::fromUtf8(kNoPrinter));
    }
    if (printer.outputFormat() != QPrinter::NativeFormat) {
        printer.setOutputFormat(QPrinter::NativeFormat);
    }
    if (printer.printerName().isEmpty()) {
        const QString fallback = printers.Default();
        if (fallback.isEmpty()) {
            throw PrintError(QString::fromUtf8(kNoPrinter));
        }
        printer.setPrinterName(fallback);
    }
    if (!installed.contains(printer.printerName())) {
        throw PrintError(
            QStringLiteral("L'imprimante « %1 » n'est plus installée").arg(printer.printerName()));
    }
}

PrintLayout RunPrintJob(QPrinter& printer, const PrintRequest& request, const PrinterService& printers) {
    if (!request.Image || request.Image->Empty()) {
        throw PrintError(QString::fromUtf8(kEmptyImage));
    }
    // The main window's orientation wins over the setup dialog's.
    printer.setPageOrientation(request.Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setDocName(QStringLiteral("Impression Ecran"));
    RequireInstalledPrinter(printer, printers);

    // Measured before the document begins: nothing that can fail is left between its beginning
    // and its end.
    const PrintLayout layout = ComputePrintLayout(LayoutInputFor(request, MeasurePrinter(printer)));
    const QString footer = QString::fromStdString(request.FooterText);

    QPainter canvas;
    if (!canvas.begin(&printer)) {
        throw PrintError(
            QStringLiteral("L'impression n'a pu commencer sur « %1 »").arg(printer.printerName()));
    }
    try {
        canvas.setFont(FooterFont());
        if (layout.DrawsImage) {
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
        if (!footer.isEmpty()) {
            canvas.setPen(Qt::black);
            canvas.drawText(
                QPoint(layout.FooterOrigin.X, layout.FooterOrigin.Y + canvas.fontMetrics().ascent()), footer);
        }
    } catch (...) {
        // A half-drawn page is abandoned, not sent.
        printer.abort();
        throw;
    }
    if (!canvas.end() || printer.printerState() == QPrinter::Error) {
        throw PrintError(QStringLiteral("L'impression sur « %1 » a échoué").arg(printer.printerName()));
    }
    return layout;
}

void StretchDrawDIB(QPainter& canvas, const PageRect& rect, const Bitmap24& bitmap) {
    if (bitmap.Empty()) {
        return;
    }
    const QRect target(rect.Left, rect.Top, rect.Right - rect.Left + 1, rect.Bottom - rect.Top + 1);
    canvas.drawImage(target, ImageView(bitmap));
}

} // namespace estampor::platform
