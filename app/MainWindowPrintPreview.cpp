// The print preview and the configuration dialog's picture of the page: both draw the next
// print's sheet with the job's own page painter.
#include "app/MainWindow.h"

#include "app/PrintPreview.h"
#include "print/FooterText.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace estampor {

namespace {

const char* const kEmptyImage = "L'image n'a ni largeur ni hauteur : elle ne peut être imprimée";

// How long the configuration dialog waits for the print service before it shows a stand-in page.
constexpr std::chrono::milliseconds kLayoutPictureLimit{2000};

bool IsDown(const QToolButton* button) {
    return button != nullptr && button->isChecked();
}

FooterChoices ChoicesFrom(const SettingsRecord& s) {
    return {s.Imprime_Heure, s.Imprime_Date, s.Imprime_Usager, s.Imprime_Ordinateur,
            s.Texte_a_Imprimer.toStdString()};
}

PrintLayoutSettings LayoutFrom(const SettingsRecord& s) {
    return {s.Largeur.toStdString(), s.Hauteur.toStdString(), s.Unites, s.Position_Impression, s.Legende};
}

// Where the page goes and on what paper, as told above the preview.
QString Where(const QPrinter& printer, bool toFile, bool landscape) {
    const QString target = toFile ? QStringLiteral("Fichier : %1").arg(printer.outputFileName())
                                  : QStringLiteral("Imprimante : %1").arg(printer.printerName());
    return QStringLiteral("%1 — %2, %3, %4 ppp")
        .arg(target, printer.pageLayout().pageSize().name(),
             landscape ? QStringLiteral("paysage") : QStringLiteral("portrait"))
        .arg(printer.resolution());
}

// The footer of the layout picture: the time the dialog opened; each name asked once, when first
// shown, as the system calls may be slow.
class FooterSource {
  public:
    explicit FooterSource(LocalSession session) : session_(std::move(session)) {
        const std::time_t now = session_.Now();
        localtime_r(&now, &time_);
        formats_ = session_.Formats();
    }

    std::string Compose(const FooterChoices& choices) {
        if (choices.Imprime_Usager && !user_) {
            user_ = session_.UserName();
        }
        if (choices.Imprime_Ordinateur && !host_) {
            host_ = session_.HostName();
        }
        return ComposeFooterText(choices, time_, user_.value_or(""), host_.value_or(""), formats_);
    }

  private:
    LocalSession session_;
    std::tm time_{};
    RegionalFormats formats_;
    std::optional<std::string> user_;
    std::optional<std::string> host_;
};

// A mid-grey picture of the screen's size, for a page without a picture.
std::shared_ptr<const Bitmap24> GreyStandIn(const ReferenceSize& reference) {
    const auto width = static_cast<std::int32_t>(std::lround(reference.Width));
    const auto height = static_cast<std::int32_t>(std::lround(reference.Height));
    auto grey = std::make_shared<Bitmap24>(width, height);
    for (std::int32_t y = 0; y < height; ++y) {
        std::fill_n(grey->Row(y), static_cast<std::size_t>(width) * 3, std::uint8_t{160});
    }
    return grey;
}

} // namespace

platform::PageDescription MainWindow::PageForLayoutPicture(bool landscape) {
    if (PrintsToFile() || services_.Print.Answers(std::min(kLayoutPictureLimit, PrintSubmission.limit))) {
        try {
            return NextPrintPage(landscape);
        } catch (const std::exception&) {
            // No printer to ask: the stand-in below.
        }
    }
    return platform::StandInPage(landscape);
}

void MainWindow::PrintPreviewCommand() {
    // Nothing to show, as nothing would print.
    if (!state_.Image.HasImage()) {
        return;
    }
    const std::shared_ptr<const Bitmap24> image = state_.Image.CapturedImage();
    if (image->Empty()) {
        throw std::runtime_error(kEmptyImage);
    }
    const bool landscape = IsDown(landscapeButton_);
    platform::PageDescription page = NextPrintPage(landscape);
    // The footer with the time a print would carry if it started now.
    PrintRequest request =
        PrintRequestFor(image, ComposeFooterText(ChoicesFrom(state_.Settings), services_.Session));
    auto* dialog = new PrintPreviewDialog(std::move(page), std::move(request),
                                          Where(Printer(), PrintsToFile(), landscape), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Once the preview is gone: the print command asks its question as from the button.
    connect(
        dialog, &PrintPreviewDialog::PrintAsked, this, [this] { RunCommand([this] { PrintCommand(); }); },
        Qt::QueuedConnection);
    // A grab while the preview is open: it shows the new picture, as the next print would.
    connect(this, &MainWindow::GrabAnswered, dialog, [this, dialog] {
        if (const std::shared_ptr<const Bitmap24> current = state_.Image.CapturedImage()) {
            PrintRequest next = PrintRequestFor(current, dialog->Request().FooterText);
            dialog->SetRequest(std::move(next));
        }
    });
    dialog->open();
}

MainWindow::LayoutPainter MainWindow::LayoutPainterForDialog() {
    const bool landscape = IsDown(landscapeButton_);
    auto page = std::make_shared<const platform::PageDescription>(PageForLayoutPicture(landscape));
    std::shared_ptr<const Bitmap24> image = state_.Image.CapturedImage();
    if (!image || image->Empty()) {
        image = GreyStandIn(state_.Image.Reference());
    }
    auto base = std::make_shared<const PrintRequest>(PrintRequestFor(image));
    auto footer = std::make_shared<FooterSource>(services_.Session);
    return [page, base, footer](QPainter& canvas, const QRectF& target, const SettingsRecord& draft) {
        PrintRequest request = *base;
        request.Layout = LayoutFrom(draft);
        request.FooterText = footer->Compose(ChoicesFrom(draft));
        platform::PaintSheet(canvas, target, *page, request);
    };
}

} // namespace estampor
