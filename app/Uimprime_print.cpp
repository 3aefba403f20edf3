// The print job, the printer setup and the start-up choice of the remembered printer.
#include "app/Uimprime.h"

#include "platform/Desktop.h"
#include "platform/Memory.h"
#include "platform/Messages.h"
#include "print/FooterText.h"
#include "print/PrintLayout.h"

#include <QButtonGroup>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStringList>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <stdexcept>

namespace estampor {

// Puts the whole bitmap, scaled by the device, on (right - left + 1) x (bottom - top + 1)
// device pixels from the rectangle's top-left corner. The bitmap is read in place: its rows
// already have the padded blue-green-red layout that the painter accepts.
void StretchDrawDIB(QPainter& canvas, const PageRect& rect, const Bitmap24& bitmap) {
    if (bitmap.Empty()) {
        return;
    }
    const QImage view(bitmap.Data(), bitmap.Width(), bitmap.Height(), static_cast<qsizetype>(bitmap.Stride()),
                      QImage::Format_BGR888);
    const QRect target(rect.Left, rect.Top, rect.Right - rect.Left + 1, rect.Bottom - rect.Top + 1);
    canvas.drawImage(target, view);
}

namespace {

const char* const kNoPrinter = "Aucune imprimante par défaut sélectionnée";
const char* const kEmptyImage = "L'image n'a ni largeur ni hauteur : elle ne peut être imprimée";

std::runtime_error PrintError(const QString& text) {
    return std::runtime_error(text.toStdString());
}

bool IsDown(const QToolButton* button) {
    return button != nullptr && button->isChecked();
}

ScaleMode CurrentScaleMode(const TImprime& window) {
    if (IsDown(window.Personnel)) {
        return ScaleMode::Personnel;
    }
    if (IsDown(window.PleinePage)) {
        return ScaleMode::PleinePage;
    }
    return ScaleMode::ALEchelle;
}

FooterChoices ChoicesFrom(const SettingsRecord& s) {
    return {s.Imprime_Heure, s.Imprime_Date, s.Imprime_Usager, s.Imprime_Ordinateur,
            s.Texte_a_Imprimer.toStdString()};
}

// The image the job may print right now, or none. Held by the caller for the whole drawing so
// that a grab or a nested job cannot free it underneath.
std::shared_ptr<const Bitmap24> CurrentImage(const AppState& state) {
    if (!state.HasImage) {
        return nullptr;
    }
    return state.CapturedImage;
}

// Makes sure the printer object points at an installed printer. A printer object created while
// no printer was installed falls back to writing a file it has no name for; a printer removed
// since it was chosen would swallow the job. Either way the job must fail loudly instead.
void RequireInstalledPrinter(QPrinter& printer) {
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        return; // printing to a named file, as the setup dialog allows
    }
    const QStringList installed = QPrinterInfo::availablePrinterNames();
    if (installed.isEmpty()) {
        throw PrintError(QString::fromUtf8(kNoPrinter));
    }
    if (printer.outputFormat() != QPrinter::NativeFormat) {
        printer.setOutputFormat(QPrinter::NativeFormat);
    }
    if (printer.printerName().isEmpty()) {
        const QString fallback = QPrinterInfo::defaultPrinterName();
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

} // namespace

QPrinter& TImprime::Printer() {
    if (!printer_) {
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    }
    return *printer_;
}

void TImprime::ImpressionClick() {
    // 1. Nothing to print.
    if (!CurrentImage(state_)) {
        return;
    }
    if (CurrentImage(state_)->Empty()) {
        throw PrintError(QString::fromUtf8(kEmptyImage));
    }
    // 2. The footer carries the time at which the job started, not the time of the answer.
    const QString footerText =
        QString::fromUtf8(ComposeFooterText(ChoicesFrom(state_.Settings), FooterClockNow()));
    // 3.
    if (!state_.Settings.Imprime_Sans_Question &&
        !platform::AskYesNo(QStringLiteral("Voulez-vous imprimer?"), QStringLiteral("Impression"))) {
        return;
    }
    // 4. and 16. (on the way out, whatever happens).
    const platform::BusyCursor busy;

    // The question box and the busy cursor let events run: a grab may have replaced the image,
    // a nested job may have printed and discarded it. Print what is current, or nothing.
    const std::shared_ptr<const Bitmap24> image = CurrentImage(state_);
    if (!image) {
        return;
    }
    if (image->Empty()) {
        throw PrintError(QString::fromUtf8(kEmptyImage));
    }
    const SettingsRecord& settings = state_.Settings;

    // 5. to 14. A failed job throws from here, before the image is discarded: the image and the
    // window stay so that nothing is lost, and the error reaches the general report.
    QPrinter& printer = Printer();
    // 7. The main window's orientation wins over the setup dialog's.
    printer.setPageOrientation(IsDown(Paysage) ? QPageLayout::Landscape : QPageLayout::Portrait);
    // 8.
    printer.setDocName(QStringLiteral("Impression Ecran"));
    RequireInstalledPrinter(printer);

    // 10. Measured on the printer before the document begins: nothing that can fail is left
    // between the beginning and the end of the document.
    QFont footerFont(QStringList{QStringLiteral("Arial"), QStringLiteral("Liberation Sans")}, 9);
    const QFontMetrics metrics(footerFont, &printer);
    PrintLayoutInput in;
    in.PageWidth = printer.width();
    in.PageHeight = printer.height();
    in.DpiX = printer.logicalDpiX();
    in.DpiY = printer.logicalDpiY();
    in.ImageWidth = image->Width();
    in.ImageHeight = image->Height();
    in.ReferenceWidth = state_.ReferenceWidth;
    in.ReferenceHeight = state_.ReferenceHeight;
    in.Mode = CurrentScaleMode(*this);
    in.Largeur = settings.Largeur.toStdString();
    in.Hauteur = settings.Hauteur.toStdString();
    in.Unites = settings.Unites;
    in.Position_Impression = settings.Position_Impression;
    in.Legende = settings.Legende;
    in.LineHeight = metrics.size(Qt::TextSingleLine, QStringLiteral("Z")).height();
    in.FooterIndent = metrics.horizontalAdvance(QStringLiteral("W"));
    const PrintLayout layout = ComputePrintLayout(in);

    // 9.
    QPainter canvas;
    if (!canvas.begin(&printer)) {
        throw PrintError(
            QStringLiteral("L'impression n'a pu commencer sur « %1 »").arg(printer.printerName()));
    }
    try {
        canvas.setFont(footerFont);
        // 11.
        if (layout.DrawsImage) {
            StretchDrawDIB(canvas, layout.PrintRect, *image);
        }
        // 12. Drawn over the image's edge.
        if (layout.HasFrame) {
            canvas.setBrush(Qt::NoBrush);
            canvas.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            const PagePoint a = layout.FrameTopLeft;
            const PagePoint b = layout.FrameBottomRight;
            canvas.drawRect(QRectF(a.X, a.Y, b.X - a.X, b.Y - a.Y));
        }
        // 13. Last, over anything beneath it; the painter's background is transparent.
        if (!footerText.isEmpty()) {
            canvas.setPen(Qt::black);
            canvas.drawText(
                QPoint(layout.FooterOrigin.X, layout.FooterOrigin.Y + canvas.fontMetrics().ascent()),
                footerText);
        }
    } catch (...) {
        // A half-drawn page is abandoned, not sent.
        printer.abort();
        throw;
    }
    // 14.
    if (!canvas.end() || printer.printerState() == QPrinter::Error) {
        throw PrintError(QStringLiteral("L'impression sur « %1 » a échoué").arg(printer.printerName()));
    }

    // 15. Only a job that completed discards the image, and only the image it printed: one
    // grabbed while the job ran is new and stays.
    if (!settings.Garde_Image && state_.CapturedImage == image) {
        // The clipboard keeps its compressed file, not the picture.
        platform::KeepPublishedImage(*image);
        state_.CapturedImage.reset();
        state_.HasImage = false;
        hide();
        // Once this job's last references are gone.
        QTimer::singleShot(0, [] { platform::ReleaseFreeMemory(); });
    }
}

void TImprime::SetupimprimanteClick() {
    QPrinter& printer = Printer();
    RequireInstalledPrinter(printer);
    QPrintDialog dialog(&printer, this);
    dialog.exec();
    // Whether accepted or cancelled, the current printer's name is remembered.
    state_.Settings.Imprimante = printer.printerName();
}

void TImprime::SelectRememberedPrinter() {
    if (!state_.Settings.Memorise_imprimante || state_.Settings.Imprimante.isEmpty()) {
        return;
    }
    const QStringList installed = QPrinterInfo::availablePrinterNames();
    for (const QString& name : installed) {
        if (name.compare(state_.Settings.Imprimante, Qt::CaseInsensitive) == 0) {
            Printer().setPrinterName(name);
            return;
        }
    }
    // Not installed any more: the default printer stays current and the name stays remembered.
}

} // namespace estampor
