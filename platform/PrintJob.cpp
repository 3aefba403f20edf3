/*
 * Turns a print request into either a PDF file or a CUPS job. RunPrintJob drives it: the request
 * is checked, the printer gets its orientation and title, the page is described and laid out, and
 * the printer's output format then picks the path. File output is painted straight onto the
 * printer; queue output is rendered to a PDF in memory and submitted with options read from the
 * same printer. Both paths draw through PaintPage, and failures leave as std::runtime_error with a
 * French text.
 */
#include "platform/PrintJob.h"

#include "platform/Fonts.h"
#include "platform/ImageView.h"
#include "platform/PagePainter.h"

#include <QBuffer>
#include <QByteArray>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintEngine>
#include <QPrinter>
#include <QStringList>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace estampor::platform {

namespace {

const char* const kEmptyImage = "L'image n'a ni largeur ni hauteur : elle ne peut être imprimée";

// toStdString encodes as UTF-8, so whoever shows what() has to decode it as UTF-8 to keep the
// accents.
std::runtime_error PrintError(const QString& text) {
    return std::runtime_error(text.toStdString());
}

} // namespace

QFont FooterFont() {
    QFont font = FallbackFont(QStringLiteral("Arial"));
    // A size in points follows the resolution of the device it is measured or drawn on: 9 points
    // are 75 pixels at 600 dpi, but 12 at 96 dpi.
    font.setPointSize(9);
    return font;
}

PrinterMeasures MeasurePrinter(QPaintDevice& printer) {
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

namespace {

// Printing to a file chosen in the setup dialog: Qt's own PDF output.
void PrintToFile(QPrinter& printer, const PageDescription& page, const PrintRequest& request) {
    QPainter canvas;
    if (!canvas.begin(&printer)) {
        throw PrintError(
            QStringLiteral("L'impression n'a pu commencer sur « %1 »").arg(printer.printerName()));
    }
    PaintPage(canvas, page, request);
    // Output may still be written while the painter ends, so both the result of end() and the
    // printer's state are checked before the file counts as printed.
    if (!canvas.end() || printer.printerState() == QPrinter::Error) {
        throw PrintError(QStringLiteral("L'impression sur « %1 » a échoué").arg(printer.printerName()));
    }
}

// The page as the queue's printer would take it: its paper, margins, resolution and orientation.
std::string RenderPdf(QPrinter& printer, const PageDescription& page, const PrintRequest& request) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block destroys the painter before the writer, and both before the bytes are
        // read below, so the PDF is complete by then.
        QPdfWriter writer(&buffer);
        // The page was measured on the printer, so the writer needs the same resolution and layout
        // for those pixel positions to fit: at 600 dpi, 600 units must be one inch on both. The
        // layout also carries the orientation RunPrintJob set earlier.
        writer.setResolution(printer.resolution());
        writer.setPageLayout(printer.pageLayout());
        writer.setTitle(printer.docName());
        writer.setCreator(QStringLiteral("Estampor"));
        QPainter canvas;
        if (!canvas.begin(&writer)) {
            throw PrintError(
                QStringLiteral("L'impression n'a pu commencer sur « %1 »").arg(printer.printerName()));
        }
        PaintPage(canvas, page, request);
        if (!canvas.end()) {
            throw PrintError(QStringLiteral("L'impression sur « %1 » a échoué").arg(printer.printerName()));
        }
    }
    return bytes.toStdString();
}

// Qt keeps the options chosen in its print dialog's CUPS pages under this engine property.
constexpr auto kQtCupsOptions = static_cast<QPrintEngine::PrintEnginePropertyKey>(0xfe00);

// The job options Qt's own CUPS output gives: paper, copies, sides and orientation, then
// whatever the print dialog set.
std::vector<std::pair<std::string, std::string>> JobOptions(QPrinter& printer) {
    // Pairs are only appended: a dialog option that repeats a name set here comes after it and
    // does not replace it.
    std::vector<std::pair<std::string, std::string>> options;
    options.emplace_back("media", printer.pageLayout().pageSize().key().toStdString());
    // A single copy adds neither option; three collated copies give copies=3 and Collate=True.
    if (printer.copyCount() > 1) {
        options.emplace_back("copies", std::to_string(printer.copyCount()));
        if (printer.collateCopies()) {
            options.emplace_back("Collate", "True");
        }
    }
    const bool landscape = printer.pageLayout().orientation() == QPageLayout::Landscape;
    switch (printer.duplex()) {
    // Automatic duplex follows the orientation: portrait turns on the long edge, landscape on the
    // short one. The explicit choices below ignore orientation.
    case QPrinter::DuplexAuto:
        options.emplace_back("sides", landscape ? "two-sided-short-edge" : "two-sided-long-edge");
        break;
    case QPrinter::DuplexLongSide:
        options.emplace_back("sides", "two-sided-long-edge");
        break;
    case QPrinter::DuplexShortSide:
        options.emplace_back("sides", "two-sided-short-edge");
        break;
    default:
        options.emplace_back("sides", "one-sided");
        break;
    }
    if (landscape) {
        options.emplace_back("landscape", "");
    }
    if (QPrintEngine* engine = printer.printEngine()) {
        const QStringList chosen = engine->property(kQtCupsOptions).toStringList();
        // The list is flat: name, value, name, value. The bound drops a last name without a value,
        // so five entries give two pairs; an unset property gives an empty list and adds nothing.
        for (qsizetype i = 0; i + 1 < chosen.size(); i += 2) {
            options.emplace_back(chosen[i].toStdString(), chosen[i + 1].toStdString());
        }
    }
    return options;
}

} // namespace

void RequirePrintService(const QString& queue, std::chrono::milliseconds limit) {
    const CupsOutcome answer = ProbeScheduler(limit);
    // Any verdict other than Accepted throws, not just a missing answer.
    if (answer.verdict != CupsVerdict::Accepted) {
        throw PrintError(CupsFailureText(queue, answer));
    }
}

QString CupsFailureText(const QString& queue, const CupsOutcome& outcome) {
    const QString reason = QString::fromStdString(outcome.reason);
    // The scheduler's own words go in parentheses after the sentence; without a reason nothing is
    // added.
    const QString said = reason.isEmpty() ? QString() : QStringLiteral(" (CUPS : %1)").arg(reason);
    switch (outcome.verdict) {
    case CupsVerdict::NoAnswer:
        // The queue is empty when the service is probed before a printer is known, as
        // PreparePrinter does.
        if (queue.isEmpty()) {
            return QStringLiteral("Le service d'impression ne répond pas") + said;
        }
        return QStringLiteral("Le service d'impression ne répond pas : la page n'a pu être envoyée à « %1 »")
                   .arg(queue) +
               said;
    case CupsVerdict::NoSuchQueue:
        return QStringLiteral("L'imprimante « %1 » n'existe plus").arg(queue) + said;
    case CupsVerdict::NotAccepting:
        return QStringLiteral("L'imprimante « %1 » refuse les travaux d'impression").arg(queue) + said;
    case CupsVerdict::Stopped:
        return QStringLiteral("L'imprimante « %1 » est arrêtée : la page n'a pas été envoyée").arg(queue) +
               said;
    case CupsVerdict::Cancelled:
        return QStringLiteral("Le travail %1 envoyé à « %2 » a été annulé aussitôt")
                   .arg(outcome.jobId)
                   .arg(queue) +
               said;
    // Failed takes the general text below. Accepted is listed to keep the switch complete; the
    // callers ask for a text only after another verdict.
    case CupsVerdict::Accepted:
    case CupsVerdict::Failed:
        break;
    }
    return QStringLiteral("L'impression sur « %1 » a échoué").arg(queue) + said;
}

PrintLayout RunPrintJob(QPrinter& printer, const PrintRequest& request, const JobSubmission& submission) {
    if (!request.Image || request.Image->Empty()) {
        throw PrintError(QString::fromUtf8(kEmptyImage));
    }
    // The main window's orientation wins over the setup dialog's.
    printer.setPageOrientation(request.Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    // Set before rendering, because the name is read back as both the PDF's title and the job's
    // title.
    printer.setDocName(QStringLiteral("Impression Ecran"));

    // Measured and drawn before anything reaches the queue: a failure there sends nothing.
    const PageDescription page = DescribePage(printer, request.Landscape);
    // Computed from the same measures the page is painted with, and returned to the caller on both
    // paths.
    const PrintLayout layout = ComputePrintLayout(LayoutInputFor(request, page.Measures));
    if (printer.outputFormat() == QPrinter::PdfFormat) {
        PrintToFile(printer, page, request);
        return layout;
    }
    CupsDocument document;
    // A queue's instance ("queue/instance") only names a set of options; the job goes to the queue.
    const QString queue = printer.printerName().section(QLatin1Char('/'), 0, 0);
    // For a printer named "Bureau/recto" the job goes to "Bureau", and a failure text names
    // "Bureau" too.
    document.queue = queue.toStdString();
    document.title = printer.docName().toStdString();
    document.options = JobOptions(printer);
    document.pdf = RenderPdf(printer, page, request);
    // The document is moved away here, which is why the failure text below uses the separate queue
    // string.
    const CupsOutcome outcome = SubmitDocument(std::move(document), submission.limit, submission.sent);
    if (outcome.verdict != CupsVerdict::Accepted) {
        throw PrintError(CupsFailureText(queue, outcome));
    }
    return layout;
}

void StretchDrawDIB(QPainter& canvas, const PageRect& rect, const Bitmap24& bitmap) {
    if (bitmap.Empty()) {
        return;
    }
    // Right and Bottom are the last pixels inside the rectangle, hence the + 1: Left 100 and Right
    // 299 give a width of 200.
    const QRect target(rect.Left, rect.Top, rect.Right - rect.Left + 1, rect.Bottom - rect.Top + 1);
    canvas.drawImage(target, ImageView(bitmap));
}

} // namespace estampor::platform
