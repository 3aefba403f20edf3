// The print job, the printer setup and the start-up choice of the remembered printer.
#include "app/MainWindow.h"

#include "platform/Memory.h"
#include "print/FooterText.h"

#include <QPrinter>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace estampor {

namespace {

const char* const kEmptyImage = "L'image n'a ni largeur ni hauteur : elle ne peut être imprimée";

bool IsDown(const QToolButton* button) {
    return button != nullptr && button->isChecked();
}

// Where the page went: the queue's name, or the file when the setup chose to print to one.
QString Destination(const QPrinter& printer) {
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        return printer.outputFileName();
    }
    return printer.printerName();
}

FooterChoices ChoicesFrom(const SettingsRecord& s) {
    return {s.Imprime_Heure, s.Imprime_Date, s.Imprime_Usager, s.Imprime_Ordinateur,
            s.Texte_a_Imprimer.toStdString()};
}

} // namespace

bool MainWindow::PrintsToFile() const {
    return printer_ && printer_->outputFormat() == QPrinter::PdfFormat &&
           !printer_->outputFileName().isEmpty();
}

QPrinter& MainWindow::Printer() {
    TakeRememberedPrinter();
    if (!printer_) {
        printer_ = services_.Print.MakeDefault(PrintSubmission.limit);
    }
    return *printer_;
}

void MainWindow::TakeRememberedPrinter() {
    if (!remembered_) {
        return;
    }
    // Held here while it waits: the events it serves meanwhile may start another look-up.
    const platform::PrintService::TakePrinter take = remembered_;
    std::unique_ptr<QPrinter> found = take(PrintSubmission.limit);
    remembered_ = nullptr;
    // Not installed any more: the default printer stays current and the name stays remembered.
    if (found && !printer_) {
        printer_ = std::move(found);
    }
}

void MainWindow::ReadyPrinter(bool mustBeListed) {
    if (PrintsToFile()) {
        return;
    }
    // A print service that is down is told in its own words; every question after this one is
    // asked off this thread, so a service that hangs meanwhile cannot freeze the window.
    services_.Print.Require(printer_ ? printer_->printerName() : QString(), PrintSubmission.limit);
    if (PrintSubmission.serviceAnswered) {
        PrintSubmission.serviceAnswered();
    }
    TakeRememberedPrinter();
    services_.Print.Prepare(printer_, services_.Printers, mustBeListed, PrintSubmission.limit);
}

PrintRequest MainWindow::PrintRequestFor(std::shared_ptr<const Bitmap24> image,
                                         std::string footerText) const {
    const SettingsRecord& s = state_.Settings;
    PrintRequest request;
    request.Image = std::move(image);
    request.Reference = state_.Image.Reference();
    request.Mode = IsDown(customSizeButton_) ? ScaleMode::CustomSize
                   : IsDown(fullPageButton_) ? ScaleMode::FullPage
                                             : ScaleMode::ToScale;
    request.Landscape = IsDown(landscapeButton_);
    request.Layout = {s.Largeur.toStdString(), s.Hauteur.toStdString(), s.Unites, s.Position_Impression,
                      s.Legende};
    request.FooterText = std::move(footerText);
    return request;
}

void MainWindow::PrintCommand() {
    // Nothing to print.
    if (!state_.Image.HasImage()) {
        return;
    }
    if (state_.Image.CapturedImage()->Empty()) {
        throw std::runtime_error(kEmptyImage);
    }
    // A custom size that is not a positive number (a hand-edited settings file) would print a
    // blank page: refused in the words of the dimension dialog.
    if (IsDown(customSizeButton_)) {
        for (const auto& [name, text] : {std::pair{"largeur", &state_.Settings.Largeur},
                                         std::pair{"hauteur", &state_.Settings.Hauteur}}) {
            if (const std::string problem = CustomSizeProblem(name, text->toStdString()); !problem.empty()) {
                throw std::runtime_error(problem);
            }
        }
    }
    // The footer carries the time at which the job started, not the time of the answer.
    std::string footerText = ComposeFooterText(ChoicesFrom(state_.Settings), services_.Session);
    // Ask, unless the settings say to print without a question.
    if (!state_.Settings.Imprime_Sans_Question &&
        !boxes_.AskYesNo(QStringLiteral("Voulez-vous imprimer?"), QStringLiteral("Impression"))) {
        return;
    }
    // The busy cursor, set back on the way out whatever happens.
    const platform::BusyCursor busy;
    // A queue gone since it was chosen is for the scheduler to tell, in its own words.
    ReadyPrinter(false);
    // The question box and the busy cursor let events run: a grab may have replaced the image,
    // a nested job may have printed and discarded it. Print what is current, or nothing.
    const std::shared_ptr<Bitmap24> image = state_.Image.CapturedImage();
    if (!image) {
        return;
    }
    // A failed job throws from here, before the image is discarded: the image and the
    // window stay so that nothing is lost, and the error reaches the general report.
    services_.Print.Run(Printer(), PrintRequestFor(image, std::move(footerText)), PrintSubmission);
    // The window may vanish at once: a notice from the tray says that the page went, and where.
    if (tray_ != nullptr && !noNotificationArea_) {
        services_.Notify(*tray_, QStringLiteral("Impression"),
                         QStringLiteral("Page envoyée à ") + Destination(Printer()));
    }
    // Only a job that completed discards the image, and only the image it printed: one
    // grabbed while the job ran is new and stays.
    if (!state_.Settings.Garde_Image && state_.Image.CapturedImage() == image) {
        // The clipboard keeps its compressed file, not the picture (the store's follower).
        state_.Image.Discard();
        hide();
        // Once this job's last references are gone.
        QTimer::singleShot(0, [] { platform::ReleaseFreeMemory(); });
    }
}

void MainWindow::PrinterSetupCommand() {
    // The dialog is Qt's and queries the print service on this thread: the service is asked
    // first, so that one that is down or hangs is reported instead of freezing the window.
    ReadyPrinter(true);
    QPrinter& printer = Printer();
    services_.Printers.SetupDialog(printer, this);
    // Whether accepted or cancelled, the current printer's name is remembered.
    state_.Settings.Imprimante = printer.printerName();
}

platform::PageDescription MainWindow::NextPrintPage(bool landscape) {
    // The page of the printer the job would use: the default one when none was chosen.
    ReadyPrinter(false);
    return services_.Print.Describe(Printer(), landscape);
}

void MainWindow::SelectRememberedPrinter() {
    remembered_ = nullptr;
    if (!state_.Settings.Memorise_imprimante || state_.Settings.Imprimante.isEmpty()) {
        return;
    }
    // Looked for off this thread: whatever the print service does, the start goes on and the
    // window shows. The first use of the printer takes the answer.
    remembered_ = services_.Print.LookUp(state_.Settings.Imprimante, services_.Printers);
}

} // namespace estampor
