/*
 * Shows one print job as a sheet scaled to a dialog, with buttons to print it or go back. The
 * dialog owns the page and the job, while the sheet widget holds only a callback that reads both
 * at each paint. Replacing the job and asking for a repaint is therefore enough to show another
 * picture. Nothing is printed here: the print button closes the dialog and emits a signal, which
 * the owner must act on.
 */
#include "app/PrintPreview.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <utility>

namespace estampor {

namespace {

// Paints the sheet to fit, on the window's background.
class SheetWidget : public QWidget {
  public:
    SheetWidget(std::function<void(QPainter&, const QRectF&)> paint, QWidget* parent)
        : QWidget(parent), paint_(std::move(paint)) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setMinimumSize(160, 160);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter canvas(this);
        canvas.fillRect(rect(), palette().color(QPalette::Mid));
        // The margin takes 8 pixels from each side, so the smallest widget, 160 x 160, still
        // leaves the painter 144 x 144.
        paint_(canvas, QRectF(rect()).adjusted(8, 8, -8, -8));
    }

  private:
    std::function<void(QPainter&, const QRectF&)> paint_;
};

} // namespace

PrintPreviewDialog::PrintPreviewDialog(platform::PageDescription page, PrintRequest request,
                                       const QString& where, QWidget* parent)
    : QDialog(parent), page_(std::move(page)), request_(std::move(request)) {
    setObjectName(QStringLiteral("PrintPreviewDialog"));
    setWindowTitle(QStringLiteral("Aperçu avant impression"));
    setWindowModality(Qt::ApplicationModal);

    WhereLabel = new QLabel(where, this);
    WhereLabel->setObjectName(QStringLiteral("PreviewWhere"));
    WhereLabel->setWordWrap(true);
    SheetView = new SheetWidget(
        [this](QPainter& canvas, const QRectF& target) {
            platform::PaintSheet(canvas, target, page_, request_);
        },
        this);
    SheetView->setObjectName(QStringLiteral("PreviewSheet"));
    SheetView->setAccessibleName(QStringLiteral("Page imprimée"));
    SheetView->setAccessibleDescription(
        QStringLiteral("La feuille telle que l'impression la produira : image, cadre et pied de page."));
    PrintButton = new QPushButton(QStringLiteral("Imprimer"), this);
    PrintButton->setObjectName(QStringLiteral("PreviewPrint"));
    PrintButton->setAccessibleDescription(QStringLiteral("Ferme l'aperçu et imprime l'image."));
    BackButton = new QPushButton(QStringLiteral("Retour"), this);
    BackButton->setObjectName(QStringLiteral("PreviewBack"));
    BackButton->setAccessibleDescription(QStringLiteral("Ferme l'aperçu sans imprimer."));
    PrintButton->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BackButton);
    buttons->addWidget(PrintButton);
    auto* column = new QVBoxLayout(this);
    column->addWidget(WhereLabel);
    column->addWidget(SheetView, 1);
    column->addLayout(buttons);

    connect(BackButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(PrintButton, &QPushButton::clicked, this, [this] {
        // Closing comes first, so that slots find the preview hidden. With delete on close the
        // deletion waits for the event loop, so the signal can still be emitted.
        accept();
        emit PrintAsked();
    });

    // Large enough to read the footer, within the screen.
    QSize size(560, 720);
    // A landscape page turns 560 x 720 into 720 x 560, then widens it to 760 x 560.
    if (page_.Landscape) {
        size.transpose();
        size.rwidth() += 40;
    }
    if (const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen()) {
        const QSize room = screen->availableGeometry().size() * 9 / 10;
        // Width and height are capped separately: with 728 pixels of available height, a portrait
        // dialog becomes 560 x 655.
        size = size.boundedTo(room);
    }
    resize(size);
}

// The page and the label above it stay, so the new job must be meant for the same printer and
// paper.
void PrintPreviewDialog::SetRequest(PrintRequest request) {
    request_ = std::move(request);
    SheetView->update();
}

} // namespace estampor
