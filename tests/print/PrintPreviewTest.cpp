// The print preview against the real job on a CUPS PDF queue: the page it shows is the page
// that comes out, and opening it prints nothing and changes nothing.
#include "app/PrintPreview.h"
#include "app/MainWindow.h"
#include "platform/PagePainter.h"
#include "print/PrintLayout.h"
#include "tests/print/CupsServer.h"
#include "tests/support/FindWidget.h"
#include "tests/support/SolidPicture.h"
#include "tests/support/TestServices.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTransform>

#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace estampor::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kQueue = "EstampApercu";
constexpr std::time_t kMayDay = 1051779907; // 2003-05-01 09:05:07 UTC

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0; // right and bottom exclusive
    bool Empty() const { return right <= left || bottom <= top; }
};

bool IsMagenta(QRgb c) {
    return qRed(c) > 195 && qGreen(c) < 60 && qBlue(c) > 195;
}
bool IsInk(QRgb c) {
    return qRed(c) < 60 && qGreen(c) < 60 && qBlue(c) < 60;
}

// The box around the pixels for which `wanted` holds, outside `away` (grown by 4 pixels).
template <class Wanted> Box Find(const QImage& page, Wanted wanted, const Box& away = {}) {
    Box box{page.width(), page.height(), 0, 0};
    for (int y = 0; y < page.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(page.constScanLine(y));
        const bool besideAway = y >= away.top - 4 && y < away.bottom + 4;
        for (int x = 0; x < page.width(); ++x) {
            if (besideAway && x >= away.left - 4 && x < away.right + 4) {
                continue;
            }
            if (wanted(row[x])) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
        }
    }
    return box;
}

bool UprightPaper(const fs::path& pdf) {
    double w = 0, h = 0;
    const std::string info = CupsServer::Run("pdfinfo '" + pdf.string() + "'");
    const auto at = info.find("Page size:");
    return at != std::string::npos && std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &w, &h) == 2 &&
           w < h;
}

// A part of the printed sheet at `dpi`, `rect` in device pixels of the page in the job's
// orientation (`paper`: the page's size). On paper that came out upright, a landscape page runs
// up its left side: the part is cut there and turned back.
QImage PaperTile(const fs::path& pdf, int dpi, const QRect& rect, const QSize& paper, bool landscape) {
    const bool turned = landscape && UprightPaper(pdf);
    const QRect crop =
        turned ? QRect(rect.y(), paper.width() - rect.x() - rect.width(), rect.height(), rect.width()) : rect;
    const fs::path prefix = pdf.parent_path() / "preview-tile";
    CupsServer::Run("pdftoppm -aa no -aaVector no -singlefile -r " + std::to_string(dpi) + " -x " +
                    std::to_string(crop.x()) + " -y " + std::to_string(crop.y()) + " -W " +
                    std::to_string(crop.width()) + " -H " + std::to_string(crop.height()) + " '" +
                    pdf.string() + "' '" + prefix.string() + "'");
    QImage tile(QString::fromStdString(prefix.string() + ".ppm"));
    fs::remove(prefix.string() + ".ppm");
    if (turned) {
        tile = tile.transformed(QTransform().rotate(90));
    }
    return tile.convertToFormat(QImage::Format_RGB32);
}

// The same part of the preview's sheet, drawn at the printer's resolution: one device pixel to
// one pixel.
QImage ShownTile(const PrintPreviewDialog& preview, const QRect& rect) {
    const platform::PageDescription& page = preview.Page();
    QImage tile(rect.size(), QImage::Format_RGB32);
    const int dotsPerMetre = static_cast<int>(std::lround(page.Measures.DpiY / 0.0254));
    tile.setDotsPerMeterX(dotsPerMetre);
    tile.setDotsPerMeterY(dotsPerMetre);
    tile.fill(Qt::white);
    QPainter canvas(&tile);
    canvas.translate(-rect.topLeft());
    platform::PaintSheet(canvas, QRectF(QPointF(0, 0), QSizeF(page.Paper)), page, preview.Request());
    return tile;
}

class PrintPreviewTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server_ = new CupsServer;
        startError_ = server_->Start();
        if (startError_.empty()) {
            server_->AddQueue(kQueue, true);
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "the PDF queue needs root: " << startError_;
        }
        ASSERT_EQ(startError_, "");
        ASSERT_TRUE(config_.isValid());
        std::setlocale(LC_TIME, "fr_FR.UTF-8");
        setenv("TZ", "UTC", 1);
        tzset();
        platform::Services services = test::ServicesWithBoxes([this](const platform::BoxRecord& box) {
            boxes_.push_back(box);
            return true;
        });
        services.Session.Now = [] { return kMayDay; };
        services.SettingsFile.Path = [this] { return config_.filePath(QStringLiteral("estampor.ini")); };
        // The real print service: the preview asks the private scheduler's printer for its page.
        services.Print = platform::SystemPrintService();
        // Every touch of the clipboard is counted.
        services.Clipboard.Clear = [this] { ++clipboardCalls_; };
        services.Clipboard.Publish = [this](std::shared_ptr<const Bitmap24>) { ++clipboardCalls_; };
        services.Clipboard.Keep = [this](const Bitmap24&) { ++clipboardCalls_; };
        services.Clipboard.Release = [this] { ++clipboardCalls_; };
        window_ = std::make_unique<MainWindow>(state_, std::move(services));
        state_.Settings.Imprime_Sans_Question = true;
        state_.Settings.Garde_Image = true;
        window_->show();
        ASSERT_TRUE(QTest::qWaitFor([this] { return test::StartupShowTimer(*window_)->isActive(); }, 30000));
        test::StartupShowTimer(*window_)->stop();
        window_->setEnabled(true);
    }

    void TearDown() override { window_.reset(); }

    // Opens the preview as the toolbar button does; the dialog, once it is shown and painted.
    PrintPreviewDialog* OpenPreview() {
        test::FindButton(*window_, "PrintPreviewButton")->click();
        PrintPreviewDialog* preview = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            preview = window_->findChild<PrintPreviewDialog*>();
            return preview != nullptr && preview->isVisible();
        }));
        return preview;
    }

    static void Close(PrintPreviewDialog* preview, QPushButton* button) {
        QPointer<PrintPreviewDialog> watched(preview);
        button->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); })) << "the preview is not gone";
    }

    void SetButtons(ScaleMode mode, bool landscape) {
        (landscape ? test::FindButton(*window_, "LandscapeButton")
                   : test::FindButton(*window_, "PortraitButton"))
            ->setChecked(true);
        (mode == ScaleMode::ToScale    ? test::FindButton(*window_, "ToScaleButton")
         : mode == ScaleMode::FullPage ? test::FindButton(*window_, "FullPageButton")
                                       : test::FindButton(*window_, "CustomSizeButton"))
            ->setChecked(true);
    }

    static CupsServer* server_;
    static std::string startError_;
    QTemporaryDir config_;
    AppState state_;
    std::unique_ptr<MainWindow> window_;
    std::vector<platform::BoxRecord> boxes_;
    int clipboardCalls_ = 0;
};

CupsServer* PrintPreviewTest::server_ = nullptr;
std::string PrintPreviewTest::startError_;

// Every mode at every position, each mode in both orientations and with the footer both as a
// legend and on the page's last line.
TEST_F(PrintPreviewTest, PreviewAndPrintedPageAgreeWithinOneDevicePixel) {
    state_.Settings.Texte_a_Imprimer = QStringLiteral("HEZ"); // flat bottoms: the ink ends on the baseline
    state_.Settings.Largeur = "3";
    state_.Settings.Hauteur = "2.5";
    const ScaleMode modes[] = {ScaleMode::ToScale, ScaleMode::FullPage, ScaleMode::CustomSize};
    int printed = 0;
    for (int m = 0; m < 3; ++m) {
        for (int position = 0; position < 9; ++position) {
            const ScaleMode mode = modes[m];
            const bool landscape = (position + m) % 2 == 0;
            const bool legend = (position + 2 * m) % 3 != 0;
            SCOPED_TRACE("mode " + std::to_string(m) + " position " + std::to_string(position) +
                         (landscape ? " landscape" : " portrait") + (legend ? " legend" : " last line"));
            state_.Settings.Position_Impression = static_cast<PrintPosition>(position);
            state_.Settings.Legende = legend;
            SetButtons(mode, landscape);
            state_.Image.Replace(mode == ScaleMode::FullPage ? Magenta(800, 500) : Magenta(640, 480),
                                 ReferenceSize{1280, 1024});

            PrintPreviewDialog* preview = OpenPreview();
            ASSERT_NE(preview, nullptr);
            const platform::PageDescription page = preview->Page();
            const int dpi = page.Measures.DpiY;
            ASSERT_GT(dpi, 0);
            EXPECT_EQ(page.Landscape, landscape);
            // Where to look: around the picture's two corners and the footer's start (the page
            // at the printer's resolution is too large to compare whole).
            const PrintLayout layout = ComputePrintLayout(LayoutInputFor(preview->Request(), page.Measures));
            const QPoint origin = page.PrintableArea.topLeft();
            const QRect sheet(QPoint(0, 0), page.Paper);
            const QRect corners[] = {
                QRect(origin + QPoint(layout.PrintRect.Left - 100, layout.PrintRect.Top - 100),
                      QSize(200, 200)) &
                    sheet,
                QRect(origin + QPoint(layout.PrintRect.Right - 100, layout.PrintRect.Bottom - 100),
                      QSize(200, 200)) &
                    sheet,
            };
            const QRect footerPart =
                QRect(origin + QPoint(layout.FooterOrigin.X - 100, layout.FooterOrigin.Y - 100),
                      QSize(700, 450)) &
                sheet;
            std::vector<QImage> shown;
            for (const QRect& part : {corners[0], corners[1], footerPart}) {
                shown.push_back(ShownTile(*preview, part));
            }
            Close(preview, preview->BackButton);
            EXPECT_EQ(server_->JobCount(kQueue), printed) << "the preview printed";

            window_->RunCommand([this] { window_->PrintCommand(); });
            ++printed;
            const auto pdfs = server_->WaitForPdfs(kQueue, static_cast<std::size_t>(printed));
            ASSERT_EQ(pdfs.size(), static_cast<std::size_t>(printed));
            // The document the job handed to the scheduler must agree within one device pixel.
            // The page the queue printed is that document written again by Ghostscript, whose
            // coordinates fall on a grid of 1/720 inch: up to one more pixel each way there.
            const struct {
                fs::path pdf;
                int tolerance;
            } printedPages[] = {{server_->SpooledDocument(server_->LastJobId(kQueue)), 1}, {pdfs.back(), 2}};
            for (const auto& printedPage : printedPages) {
                SCOPED_TRACE(printedPage.pdf.filename().string());
                const int tolerance = printedPage.tolerance;
                std::vector<QImage> paper;
                for (const QRect& part : {corners[0], corners[1], footerPart}) {
                    paper.push_back(PaperTile(printedPage.pdf, dpi, part, page.Paper, landscape));
                    ASSERT_EQ(paper.back().size(), part.size());
                }
                // The picture's top-left corner, then its bottom-right one, each inside its part.
                const Box topLeft = Find(paper[0], IsMagenta);
                const Box shownTopLeft = Find(shown[0], IsMagenta);
                ASSERT_FALSE(topLeft.Empty());
                ASSERT_GT(topLeft.left, 0);
                ASSERT_GT(topLeft.top, 0);
                EXPECT_NEAR(shownTopLeft.left, topLeft.left, tolerance);
                EXPECT_NEAR(shownTopLeft.top, topLeft.top, tolerance);
                const Box bottomRight = Find(paper[1], IsMagenta);
                const Box shownBottomRight = Find(shown[1], IsMagenta);
                ASSERT_FALSE(bottomRight.Empty());
                ASSERT_LT(bottomRight.right, corners[1].width());
                ASSERT_LT(bottomRight.bottom, corners[1].height());
                EXPECT_NEAR(shownBottomRight.right, bottomRight.right, tolerance);
                EXPECT_NEAR(shownBottomRight.bottom, bottomRight.bottom, tolerance);
                // The footer's ink, away from the picture and its frame: its bottom is the baseline.
                const Box footer = Find(paper[2], IsInk, Find(paper[2], IsMagenta));
                const Box shownFooter = Find(shown[2], IsInk, Find(shown[2], IsMagenta));
                ASSERT_FALSE(footer.Empty());
                ASSERT_LT(footer.bottom, footerPart.height());
                EXPECT_NEAR(shownFooter.bottom, footer.bottom, tolerance);
                EXPECT_NEAR(shownFooter.left, footer.left, tolerance + 1);
            }
        }
    }
}

TEST_F(PrintPreviewTest, OpeningThePreviewPrintsNothingAndChangesNothing) {
    // A settings file as the program last wrote it.
    const QString settingsPath = config_.filePath(QStringLiteral("estampor.ini"));
    window_->SaveSettings();
    QFile settings(settingsPath);
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray settingsBefore = settings.readAll();
    settings.close();
    ASSERT_FALSE(settingsBefore.isEmpty());
    const auto settingsTime = fs::last_write_time(settingsPath.toStdString());

    state_.Settings.Imprime_Heure = true;
    state_.Settings.Imprime_Sans_Question = false;
    state_.Image.Replace(Magenta(320, 200), ReferenceSize{1280, 1024});
    const std::shared_ptr<Bitmap24> picture = state_.Image.CapturedImage();
    const QByteArray pictureBefore = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(picture->Data()),
                       static_cast<qsizetype>(picture->Stride()) * picture->Height()),
        QCryptographicHash::Sha256);
    const SettingsRecord recordBefore = state_.Settings;
    const int jobsBefore = server_->JobCount(kQueue);
    clipboardCalls_ = 0;

    PrintPreviewDialog* preview = OpenPreview();
    ASSERT_NE(preview, nullptr);
    // It shows the footer with the time a print would carry, and the queue it would go to.
    EXPECT_EQ(preview->Request().FooterText.rfind("09:05:07 ", 0), 0u) << preview->Request().FooterText;
    EXPECT_TRUE(preview->WhereLabel->text().contains(QString::fromLatin1(kQueue)));
    EXPECT_TRUE(boxes_.empty()) << "no question: the preview is not a print";
    Close(preview, preview->BackButton);

    EXPECT_EQ(server_->JobCount(kQueue), jobsBefore);
    EXPECT_EQ(clipboardCalls_, 0);
    EXPECT_EQ(state_.Image.CapturedImage(), picture);
    EXPECT_EQ(QCryptographicHash::hash(
                  QByteArrayView(reinterpret_cast<const char*>(picture->Data()),
                                 static_cast<qsizetype>(picture->Stride()) * picture->Height()),
                  QCryptographicHash::Sha256),
              pictureBefore);
    EXPECT_EQ(state_.Settings.Imprime_Heure, recordBefore.Imprime_Heure);
    EXPECT_EQ(state_.Settings.Imprimante, recordBefore.Imprimante);
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_EQ(settings.readAll(), settingsBefore);
    settings.close();
    EXPECT_EQ(fs::last_write_time(settingsPath.toStdString()), settingsTime);
    EXPECT_TRUE(window_->isVisible());

    // From the preview, "Imprimer" is the print command: its question, then the job.
    preview = OpenPreview();
    ASSERT_NE(preview, nullptr);
    Close(preview, preview->PrintButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_->JobCount(kQueue) == jobsBefore + 1; }));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].kind, platform::BoxKind::Question);
    EXPECT_EQ(boxes_[0].text, QStringLiteral("Voulez-vous imprimer?"));
}

} // namespace
} // namespace estampor::test
