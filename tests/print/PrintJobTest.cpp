// The print job on a real CUPS scheduler with a PDF queue: what lands on the page, the
// printer choice, failures that keep the image, and events that run during the question.
#include "platform/PrintJob.h"
#include "app/MainWindow.h"
#include "platform/Messages.h"
#include "platform/PrintSystem.h"
#include "print/FooterText.h"
#include "print/PrintLayout.h"
#include "print/PrintRequest.h"
#include "tests/print/CupsServer.h"
#include "tests/support/FindWidget.h"
#include "tests/support/TestServices.h"

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPrinter>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace estampor {
namespace {

namespace fs = std::filesystem;
using test::CupsServer;

constexpr const char* kQueueA = "EstampA";
constexpr const char* kQueueB = "EstampB_Salle";
constexpr std::time_t kMayDay = 1051779907; // 2003-05-01 09:05:07 UTC

struct Rgb {
    int r, g, b;
};
constexpr Rgb kMagenta{255, 0, 255};
constexpr Rgb kGreen{0, 200, 0};

std::shared_ptr<Bitmap24> Picture(std::int32_t w, std::int32_t h, Rgb c) {
    auto image = std::make_shared<Bitmap24>(w, h);
    for (std::int32_t y = 0; y < h; ++y) {
        std::uint8_t* row = image->Row(y);
        for (std::int32_t x = 0; x < w; ++x) {
            row[3 * x] = static_cast<std::uint8_t>(c.b);
            row[3 * x + 1] = static_cast<std::uint8_t>(c.g);
            row[3 * x + 2] = static_cast<std::uint8_t>(c.r);
        }
    }
    return image;
}

// A PPM picture read back from pdftoppm.
struct Raster {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    Rgb At(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

Raster Rasterize(const fs::path& pdf, int dpi, const std::string& crop = "", fs::path folder = {}) {
    if (folder.empty()) {
        folder = pdf.parent_path();
    }
    const fs::path prefix = folder / ("raster-" + std::to_string(dpi));
    CupsServer::Run("pdftoppm -aa no -aaVector no -singlefile -r " + std::to_string(dpi) + " " + crop + " '" +
                    pdf.string() + "' '" + prefix.string() + "'");
    Raster r;
    std::ifstream in(prefix.string() + ".ppm", std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> r.width >> r.height >> maxValue;
    in.get();
    if (magic != "P6" || maxValue != 255) {
        return {};
    }
    r.rgb.resize(static_cast<std::size_t>(r.width) * r.height * 3);
    in.read(reinterpret_cast<char*>(r.rgb.data()), static_cast<std::streamsize>(r.rgb.size()));
    return r;
}

bool Near(Rgb a, Rgb b, int tolerance = 60) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

struct Box {
    int left = 0, top = 0, right = -1, bottom = -1; // right and bottom exclusive
    bool Empty() const { return right <= left || bottom <= top; }
};

Box ColourBox(const Raster& r, Rgb colour) {
    Box box{r.width, r.height, 0, 0};
    for (int y = 0; y < r.height; ++y) {
        for (int x = 0; x < r.width; ++x) {
            if (Near(r.At(x, y), colour)) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
        }
    }
    return box;
}

std::string PdfInfo(const fs::path& pdf, const std::string& key) {
    std::istringstream lines(CupsServer::Run("pdfinfo '" + pdf.string() + "'"));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(key + ":", 0) == 0) {
            const auto start = line.find_first_not_of(' ', key.size() + 1);
            return start == std::string::npos ? "" : line.substr(start);
        }
    }
    return "";
}

std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\f')) {
        s.pop_back();
    }
    return s;
}

// Makes sure the orientation and scale buttons are checkable, then puts them in the wanted
// state.
void EnsureButtons(MainWindow& w) {
    for (const char* name :
         {"LandscapeButton", "PortraitButton", "ToScaleButton", "FullPageButton", "CustomSizeButton"}) {
        test::FindButton(w, name)->setCheckable(true);
    }
}

void SetOrientation(MainWindow& w, bool landscape) {
    (landscape ? test::FindButton(w, "PortraitButton") : test::FindButton(w, "LandscapeButton"))
        ->setChecked(false);
    (landscape ? test::FindButton(w, "LandscapeButton") : test::FindButton(w, "PortraitButton"))
        ->setChecked(true);
}

void SetScale(MainWindow& w, ScaleMode mode) {
    QToolButton* wanted = mode == ScaleMode::ToScale    ? test::FindButton(w, "ToScaleButton")
                          : mode == ScaleMode::FullPage ? test::FindButton(w, "FullPageButton")
                                                        : test::FindButton(w, "CustomSizeButton");
    for (QToolButton* b : {test::FindButton(w, "ToScaleButton"), test::FindButton(w, "FullPageButton"),
                           test::FindButton(w, "CustomSizeButton")}) {
        if (b != wanted) {
            b->setChecked(false);
        }
    }
    wanted->setChecked(true);
}

// The layout the job must have used, from the printer's own measurements.
PrintLayout ExpectedLayout(MainWindow& w, ScaleMode mode, const Bitmap24& image) {
    PrintRequest request = w.PrintRequestFor(std::make_shared<Bitmap24>(image));
    request.Mode = mode;
    return ComputePrintLayout(LayoutInputFor(request, platform::MeasurePrinter(w.Printer())));
}

// The system's services with the boxes and the clock given by the test; the print service is
// the real one, so that each job reaches the private scheduler.
platform::Services JobServices(platform::ShowBox boxes, std::function<std::time_t()> clock) {
    platform::Services services = test::ServicesWithBoxes(std::move(boxes));
    services.Print = platform::SystemPrintService();
    services.Session.Now = std::move(clock);
    return services;
}

class PrintJobTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server_ = new CupsServer;
        startError_ = server_->Start();
        if (startError_.empty()) {
            server_->AddQueue(kQueueA, true);
            server_->AddQueue(kQueueB, false);
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << startError_;
        }
        ASSERT_EQ(startError_, "");
        std::setlocale(LC_TIME, "fr_FR.UTF-8");
        setenv("TZ", "UTC", 1);
        tzset();
        now_ = kMayDay;
        window_ = std::make_unique<MainWindow>(state_, Services());
        ASSERT_NO_FATAL_FAILURE(ReadyWindow());
    }

    // The window's orientation and scale as each test expects them, the start-up show over.
    void ReadyWindow() {
        EnsureButtons(*window_);
        SetOrientation(*window_, false);
        SetScale(*window_, ScaleMode::ToScale);
        state_.Settings.Imprime_Sans_Question = true;
        window_->show();
        // Let the start-up show begin, then end it without its hiding, so that every change of
        // visibility in a test comes from the job.
        ASSERT_TRUE(QTest::qWaitFor([this] { return test::StartupShowTimer(*window_)->isActive(); }, 30000));
        test::StartupShowTimer(*window_)->stop();
        window_->setEnabled(true);
        ASSERT_TRUE(window_->isVisible());
    }

    void TearDown() override { window_.reset(); }

    // Every window of a test answers its boxes and reads its clock here.
    platform::Services Services() {
        platform::Services services = JobServices(
            [this](const platform::BoxRecord& box) {
                boxes_.push_back(box);
                if (onQuestion_ && box.kind == platform::BoxKind::Question) {
                    auto action = onQuestion_;
                    return action();
                }
                return answer_;
            },
            [this] { return now_; });
        services.TrayAvailable = [this] { return trayAvailable_; };
        services.Notify = [this](QSystemTrayIcon& tray, const QString& title, const QString& text) {
            notices_.push_back({&tray, title, text});
        };
        return services;
    }

    // Puts the window's icon in the notification area, on a desktop that has one unless the
    // test's services say otherwise (trayAvailable_).
    static void GiveTray(MainWindow& window) {
        window.ShowTrayIcon();
        ASSERT_NE(window.Tray(), nullptr);
    }

    void Grab(std::shared_ptr<Bitmap24> image) {
        state_.Image.Replace(std::move(image), ReferenceSize{1280, 1024});
    }

    // Runs the print command as the button does; returns the PDFs of the new jobs on `queue`.
    std::vector<fs::path> PrintAndCollect(const char* queue = kQueueA, int expectedJobs = 1) {
        const int before = server_->JobCount(queue);
        window_->RunCommand([this] { window_->PrintCommand(); });
        EXPECT_EQ(server_->JobCount(queue) - before, expectedJobs);
        const auto all = server_->WaitForPdfs(queue, static_cast<std::size_t>(before + expectedJobs));
        return {all.begin() + std::min<std::size_t>(all.size(), before), all.end()};
    }

    std::vector<platform::BoxRecord> Errors() const {
        std::vector<platform::BoxRecord> errors;
        for (const auto& b : boxes_) {
            if (b.kind == platform::BoxKind::Error) {
                errors.push_back(b);
            }
        }
        return errors;
    }

    static CupsServer* server_;
    static std::string startError_;
    AppState state_;
    std::unique_ptr<MainWindow> window_;
    std::vector<platform::BoxRecord> boxes_;
    struct Notice {
        QSystemTrayIcon* tray;
        QString title, text;
    };
    std::vector<Notice> notices_;
    bool answer_ = true;
    bool trayAvailable_ = true;
    std::function<bool()> onQuestion_;
    std::time_t now_ = 0;
};

CupsServer* PrintJobTest::server_ = nullptr;
std::string PrintJobTest::startError_;

// Where the job's PrintRect lands on a page rendered at `dpi`, in raster pixels, the image
// covering one device pixel more than the rectangle each way.
Box ExpectedBox(QPrinter& printer, const PrintLayout& l, int dpi) {
    const QRect paint = printer.pageLayout().paintRectPixels(printer.resolution());
    const double k = static_cast<double>(dpi) / printer.resolution();
    return {static_cast<int>(std::lround((paint.left() + l.PrintRect.Left) * k)),
            static_cast<int>(std::lround((paint.top() + l.PrintRect.Top) * k)),
            static_cast<int>(std::lround((paint.left() + l.PrintRect.Right + 1) * k)),
            static_cast<int>(std::lround((paint.top() + l.PrintRect.Bottom + 1) * k))};
}

TEST_F(PrintJobTest, PictureLandsAtPrintRectInEveryModeAndPosition) {
    struct Case {
        ScaleMode mode;
        std::int32_t position;
        bool landscape;
        std::int32_t w, h;
        const char* largeur;
        const char* hauteur;
        std::int32_t unites;
    };
    const Case cases[] = {
        {ScaleMode::ToScale, 4, false, 1280, 1024, "4.75", "4.75", 0},
        {ScaleMode::ToScale, 0, true, 640, 480, "4.75", "4.75", 0},
        {ScaleMode::FullPage, 8, false, 300, 500, "4.75", "4.75", 0},
        {ScaleMode::FullPage, 1, true, 800, 200, "4.75", "4.75", 0},
        {ScaleMode::CustomSize, 6, false, 640, 480, "3", "2.5", 0},
        {ScaleMode::CustomSize, 5, true, 100, 100, "12", "9", 1},
    };
    const int dpi = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(static_cast<int>(c.mode)) + " position " +
                     std::to_string(c.position) + (c.landscape ? " landscape" : " portrait"));
        state_.Settings.Position_Impression = static_cast<PrintPosition>(c.position);
        state_.Settings.Largeur = c.largeur;
        state_.Settings.Hauteur = c.hauteur;
        state_.Settings.Unites = static_cast<SizeUnit>(c.unites);
        state_.Settings.Garde_Image = true;
        SetOrientation(*window_, c.landscape);
        SetScale(*window_, c.mode);
        Grab(Picture(c.w, c.h, kMagenta));

        const auto pdfs = PrintAndCollect();
        ASSERT_EQ(pdfs.size(), 1u);
        EXPECT_EQ(Errors().size(), 0u);
        EXPECT_EQ(PdfInfo(pdfs[0], "Pages"), "1");
        EXPECT_NE(PdfInfo(pdfs[0], "Title").find("Impression Ecran"), std::string::npos);

        // The document handed to the print system has the job's orientation.
        const std::string size = PdfInfo(server_->SpooledDocument(server_->LastJobId(kQueueA)), "Page size");
        int pageW = 0, pageH = 0;
        ASSERT_EQ(std::sscanf(size.c_str(), "%d x %d", &pageW, &pageH), 2) << size;
        EXPECT_EQ(pageW > pageH, c.landscape) << size;

        const Raster page = Rasterize(pdfs[0], dpi);
        ASSERT_GT(page.width, 0);
        const PrintLayout layout = ExpectedLayout(*window_, c.mode, *state_.Image.CapturedImage());
        Box expected = ExpectedBox(window_->Printer(), layout, dpi);
        if (c.landscape && page.width < page.height) {
            // Printed on upright paper, a landscape page is turned a quarter turn anticlockwise:
            // its top edge runs up the paper's left side.
            expected = {expected.top, page.height - expected.right, expected.bottom,
                        page.height - expected.left};
        } else {
            EXPECT_EQ(page.width > page.height, c.landscape);
        }
        const Box found = ColourBox(page, kMagenta);
        EXPECT_NEAR(found.left, expected.left, 2);
        EXPECT_NEAR(found.top, expected.top, 2);
        EXPECT_NEAR(found.right, expected.right, 2);
        EXPECT_NEAR(found.bottom, expected.bottom, 2);
        // Garde_Image: the image and the window stay.
        EXPECT_TRUE(state_.Image.HasImage());
        EXPECT_TRUE(window_->isVisible());
    }
}

std::string Login() {
    return Trimmed(CupsServer::Run("id -un"));
}
std::string Host() {
    return Trimmed(CupsServer::Run("uname -n"));
}

TEST_F(PrintJobTest, FooterReadsAsComposedWithFrenchFormats) {
    state_.Settings.Imprime_Heure = true;
    state_.Settings.Imprime_Date = true;
    state_.Settings.Imprime_Usager = true;
    state_.Settings.Imprime_Ordinateur = true;
    state_.Settings.Texte_a_Imprimer = QStringLiteral("Service");
    state_.Settings.Position_Impression = PrintPosition::Centre;
    Grab(Picture(640, 480, kMagenta));
    const auto pdfs = PrintAndCollect();
    ASSERT_EQ(pdfs.size(), 1u);
    // Read from the document as the job handed it over: the printer's PostScript stage keeps
    // the glyphs but not their text.
    const fs::path document = server_->SpooledDocument(server_->LastJobId(kQueueA));
    const std::string text = Trimmed(CupsServer::Run("pdftotext -layout '" + document.string() + "' -"));
    const std::string expected = "09:05:07 01/05/2003 " + Login() + " " + Host() + " Service";
    EXPECT_NE(text.find(expected), std::string::npos) << "page text: " << text;
}

TEST_F(PrintJobTest, FooterPartsAndPlaceOnThePage) {
    struct Case {
        bool date;
        const char* text;
        bool legende;
        std::int32_t position;
        const char* expected; // as read back, trailing blank trimmed
    };
    const Case cases[] = {
        {false, "", true, 4, ""},                // nothing but the image
        {true, "", true, 8, "01/05/2003"},       // the date alone is printed
        {false, "Salle B", false, 0, "Salle B"}, // on the page's last line
        {false, "Salle B", true, 2, "Salle B"},  // under the image
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.expected) + (c.legende ? " legend" : " last line"));
        state_.Settings.Imprime_Date = c.date;
        state_.Settings.Texte_a_Imprimer = QString::fromUtf8(c.text);
        state_.Settings.Legende = c.legende;
        state_.Settings.Position_Impression = static_cast<PrintPosition>(c.position);
        state_.Settings.Garde_Image = true;
        Grab(Picture(640, 480, kMagenta));
        ASSERT_EQ(PrintAndCollect().size(), 1u);
        const fs::path document = server_->SpooledDocument(server_->LastJobId(kQueueA));
        EXPECT_EQ(Trimmed(CupsServer::Run("pdftotext '" + document.string() + "' -")), c.expected);
        if (*c.expected == '\0') {
            continue;
        }
        // The first word's box, in points from the page's top-left corner.
        const std::string bbox = CupsServer::Run("pdftotext -bbox '" + document.string() + "' -");
        double xMin = 0, yMin = 0;
        const auto word = bbox.find("<word xMin=");
        ASSERT_NE(word, std::string::npos) << bbox;
        ASSERT_EQ(std::sscanf(bbox.c_str() + word, "<word xMin=\"%lf\" yMin=\"%lf\"", &xMin, &yMin), 2);
        QPrinter& printer = window_->Printer();
        const PrintLayout l = ExpectedLayout(*window_, ScaleMode::ToScale, *state_.Image.CapturedImage());
        const QRect paint = printer.pageLayout().paintRectPixels(printer.resolution());
        const double toPoints = 72.0 / printer.resolution();
        EXPECT_NEAR(xMin, (paint.left() + l.FooterOrigin.X) * toPoints, 1.5);
        // The text's top sits at the origin (the word box may start a little lower, at the glyphs' top).
        EXPECT_NEAR(yMin, (paint.top() + l.FooterOrigin.Y) * toPoints, 3.0);
    }
}

TEST_F(PrintJobTest, FrameOnlyInCustomMode) {
    // Rendered at the printer's own resolution around the left edge of the image: the 2-pixel
    // frame lies 2 device pixels inside the picture in the custom mode and nowhere else.
    for (const ScaleMode mode : {ScaleMode::CustomSize, ScaleMode::FullPage, ScaleMode::ToScale}) {
        SCOPED_TRACE(static_cast<int>(mode));
        SetScale(*window_, mode);
        state_.Settings.Garde_Image = true;
        state_.Settings.Position_Impression = PrintPosition::Centre;
        Grab(Picture(640, 480, kMagenta));
        const auto pdfs = PrintAndCollect();
        ASSERT_EQ(pdfs.size(), 1u);
        QPrinter& printer = window_->Printer();
        const int res = printer.resolution();
        const PrintLayout l = ExpectedLayout(*window_, mode, *state_.Image.CapturedImage());
        const QRect paint = printer.pageLayout().paintRectPixels(res);
        // A strip 40 device pixels wide from 10 left of the image, at mid-height.
        const int x0 = paint.left() + l.X - 10;
        const int y0 = paint.top() + l.Y + l.PrintHeight / 2;
        const Raster strip =
            Rasterize(pdfs[0], res, "-x " + std::to_string(x0) + " -y " + std::to_string(y0) + " -W 40 -H 4");
        ASSERT_EQ(strip.width, 40);
        int dark = 0;
        for (int x = 0; x < strip.width; ++x) {
            const Rgb p = strip.At(x, 1);
            dark += (p.r < 80 && p.g < 80 && p.b < 80) ? 1 : 0;
        }
        const Rgb inside = strip.At(30, 1);
        EXPECT_TRUE(Near(inside, kMagenta));
        if (mode == ScaleMode::CustomSize) {
            EXPECT_GE(dark, 1);
            EXPECT_LE(dark, 4);
            EXPECT_TRUE(Near(strip.At(10, 1), kMagenta)); // the image's own edge column is outside the frame
        } else {
            EXPECT_EQ(dark, 0);
        }
    }
}

TEST_F(PrintJobTest, ImageCoversOneDevicePixelMoreThanPrintRect) {
    // Read from the document as the job handed it over (the PDF printer's own round trip may
    // move an edge), along one row and one column through the image, at twice the printer's
    // resolution: an edge may catch one extra sample by rounding, a missing device pixel costs two.
    SetScale(*window_, ScaleMode::FullPage);
    state_.Settings.Position_Impression = PrintPosition::TopLeft;
    state_.Settings.Garde_Image = true;
    Grab(Picture(640, 480, kMagenta));
    ASSERT_EQ(PrintAndCollect().size(), 1u);
    const fs::path document = server_->SpooledDocument(server_->LastJobId(kQueueA));
    QPrinter& printer = window_->Printer();
    const int res = printer.resolution();
    const PrintLayout l = ExpectedLayout(*window_, ScaleMode::FullPage, *state_.Image.CapturedImage());
    const QRect paint = printer.pageLayout().paintRectPixels(res);
    const QRect full = printer.pageLayout().fullRectPixels(res);
    constexpr int k = 2;
    const int midX = k * (paint.left() + (l.PrintRect.Left + l.PrintRect.Right) / 2);
    const int midY = k * (paint.top() + (l.PrintRect.Top + l.PrintRect.Bottom) / 2);
    const Raster row =
        Rasterize(document, k * res,
                  "-x 0 -y " + std::to_string(midY) + " -W " + std::to_string(k * full.width()) + " -H 1",
                  server_->Root());
    const Raster column = Rasterize(
        document, k * res,
        "-x " + std::to_string(midX) + " -y 0 -W 1 -H " + std::to_string(k * full.height()), server_->Root());
    ASSERT_GT(row.width, 0);
    ASSERT_GT(column.height, 0);
    const Box across = ColourBox(row, kMagenta);
    const Box down = ColourBox(column, kMagenta);
    EXPECT_NEAR(across.left, k * (paint.left() + l.PrintRect.Left), 1);
    EXPECT_NEAR(down.top, k * (paint.top() + l.PrintRect.Top), 1);
    // Columns and rows up to Right and Bottom themselves are covered: Right - Left + 1 of them.
    EXPECT_GE(across.right - across.left, k * (l.PrintWidth + 1));
    EXPECT_LE(across.right - across.left, k * (l.PrintWidth + 1) + 2);
    EXPECT_GE(down.bottom - down.top, k * (l.PrintHeight + 1));
    EXPECT_LE(down.bottom - down.top, k * (l.PrintHeight + 1) + 2);
}

TEST_F(PrintJobTest, QuestionAnsweredNoChangesNothing) {
    state_.Settings.Imprime_Sans_Question = false;
    answer_ = false;
    Grab(Picture(64, 48, kMagenta));
    const auto image = state_.Image.CapturedImage();
    const int before = server_->JobCount(kQueueA);
    window_->RunCommand([this] { window_->PrintCommand(); });
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].kind, platform::BoxKind::Question);
    EXPECT_EQ(boxes_[0].text, QStringLiteral("Voulez-vous imprimer?"));
    EXPECT_EQ(boxes_[0].caption, QStringLiteral("Impression"));
    EXPECT_EQ(boxes_[0].icon, platform::BoxIcon::None);
    EXPECT_EQ(server_->JobCount(kQueueA), before);
    EXPECT_TRUE(state_.Image.HasImage());
    EXPECT_EQ(state_.Image.CapturedImage(), image);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(PrintJobTest, CompletedJobDiscardsImageAndHidesUnlessKept) {
    struct Case {
        bool withoutQuestion;
        bool keep;
    };
    for (const Case c : {Case{true, false}, Case{false, false}, Case{true, true}, Case{false, true}}) {
        SCOPED_TRACE(std::string(c.withoutQuestion ? "no question" : "question") + (c.keep ? ", kept" : ""));
        boxes_.clear();
        window_->show();
        state_.Settings.Imprime_Sans_Question = c.withoutQuestion;
        state_.Settings.Garde_Image = c.keep;
        Grab(Picture(64, 48, kMagenta));
        const auto pdfs = PrintAndCollect();
        EXPECT_EQ(pdfs.size(), 1u);
        EXPECT_EQ(boxes_.size(), c.withoutQuestion ? 0u : 1u);
        EXPECT_EQ(state_.Image.HasImage(), c.keep);
        EXPECT_EQ(state_.Image.CapturedImage() != nullptr, c.keep);
        EXPECT_EQ(window_->isVisible(), c.keep);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        // Without an image a second click does nothing at all.
        if (!c.keep) {
            const int before = server_->JobCount(kQueueA);
            const std::size_t shown = boxes_.size();
            window_->RunCommand([this] { window_->PrintCommand(); });
            EXPECT_EQ(server_->JobCount(kQueueA), before);
            EXPECT_EQ(boxes_.size(), shown);
        }
    }
}

TEST_F(PrintJobTest, FooterTimeIsTheJobsStartNotTheAnswer) {
    state_.Settings.Imprime_Sans_Question = false;
    state_.Settings.Imprime_Heure = true;
    onQuestion_ = [this] {
        now_ = kMayDay + 3600 * 5 + 60 * 7 + 11;
        return true;
    };
    Grab(Picture(64, 48, kMagenta));
    ASSERT_EQ(PrintAndCollect().size(), 1u);
    const fs::path document = server_->SpooledDocument(server_->LastJobId(kQueueA));
    const std::string text = CupsServer::Run("pdftotext '" + document.string() + "' -");
    EXPECT_NE(text.find("09:05:07"), std::string::npos) << text;
    EXPECT_EQ(text.find("14:12:18"), std::string::npos) << text;
}

TEST_F(PrintJobTest, ImageOfNoSizeIsRefusedAndKept) {
    for (const auto& [w, h] : {std::pair{0, 0}, std::pair{0, 10}, std::pair{10, 0}}) {
        boxes_.clear();
        Grab(std::make_shared<Bitmap24>(w, h));
        const int before = server_->JobCount(kQueueA);
        window_->RunCommand([this] { window_->PrintCommand(); });
        EXPECT_EQ(server_->JobCount(kQueueA), before);
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_EQ(Errors()[0].text,
                  QStringLiteral("L'image n'a ni largeur ni hauteur : elle ne peut être imprimée."));
        EXPECT_TRUE(state_.Image.HasImage());
        EXPECT_TRUE(window_->isVisible());
    }
}

// A stored custom size that is not a positive number (a hand-edited settings file) prints
// nothing and says why in the dimension dialog's words; the picture and the window stay.
TEST_F(PrintJobTest, InvalidStoredCustomSizeIsRefusedAndPrintsNothing) {
    struct Case {
        const char* largeur;
        const char* hauteur;
        const char* said;
    };
    const Case cases[] = {
        {"4.75", "abc", "La hauteur « abc » n'est pas un nombre (par exemple 4.75)."},
        {"0", "4.75", "La largeur « 0 » doit être plus grande que zéro."},
        {"-3", "4.75", "La largeur « -3 » doit être plus grande que zéro."},
        {"", "4.75", "La largeur est vide : elle doit être un nombre plus grand que zéro."},
        {"4.75", "1e400", "La hauteur « 1e400 » est trop grande."},
    };
    GiveTray(*window_);
    SetScale(*window_, ScaleMode::CustomSize);
    state_.Settings.Garde_Image = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.largeur) + " x " + c.hauteur);
        boxes_.clear();
        state_.Settings.Largeur = QString::fromUtf8(c.largeur);
        state_.Settings.Hauteur = QString::fromUtf8(c.hauteur);
        Grab(Picture(64, 48, kMagenta));
        const auto image = state_.Image.CapturedImage();
        const int before = server_->JobCount(kQueueA);
        window_->RunCommand([this] { window_->PrintCommand(); });
        EXPECT_EQ(server_->JobCount(kQueueA), before);
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_EQ(Errors()[0].text, QString::fromUtf8(c.said));
        EXPECT_TRUE(notices_.empty());
        EXPECT_EQ(state_.Image.CapturedImage(), image);
        EXPECT_TRUE(window_->isVisible());
        // The texts stay as stored.
        EXPECT_EQ(state_.Settings.Largeur, QString::fromUtf8(c.largeur));
    }
    // The same sizes are not refused in another scale mode, where they play no part.
    SetScale(*window_, ScaleMode::FullPage);
    boxes_.clear();
    ASSERT_EQ(PrintAndCollect().size(), 1u);
    EXPECT_TRUE(Errors().empty());
}

// --- The notice from the tray --------------------------------------------------------

TEST_F(PrintJobTest, CompletedJobTellsFromTheTrayWhichPrinterGotThePage) {
    GiveTray(*window_);
    struct Case {
        const char* queue;
        bool keep;
    };
    for (const Case c : {Case{kQueueA, false}, Case{kQueueB, true}}) {
        SCOPED_TRACE(c.queue);
        notices_.clear();
        window_->show();
        state_.Settings.Garde_Image = c.keep;
        window_->Printer().setPrinterName(QString::fromUtf8(c.queue));
        Grab(Picture(64, 48, kMagenta));
        ASSERT_EQ(PrintAndCollect(c.queue).size(), 1u);
        ASSERT_EQ(notices_.size(), 1u);
        EXPECT_EQ(notices_[0].tray, window_->Tray());
        EXPECT_EQ(notices_[0].title, QStringLiteral("Impression"));
        EXPECT_EQ(notices_[0].text, QStringLiteral("Page envoyée à ") + QString::fromUtf8(c.queue));
    }
    // Without a notification area the same job says nothing: there is no icon to speak from.
    trayAvailable_ = false;
    window_ = std::make_unique<MainWindow>(state_, Services());
    ASSERT_NO_FATAL_FAILURE(ReadyWindow());
    GiveTray(*window_);
    ASSERT_FALSE(window_->HasNotificationArea());
    window_->Printer().setPrinterName(QString::fromUtf8(kQueueB));
    notices_.clear();
    Grab(Picture(64, 48, kMagenta));
    ASSERT_EQ(PrintAndCollect(kQueueB).size(), 1u);
    EXPECT_TRUE(notices_.empty());
}

TEST_F(PrintJobTest, JobThatSendsNothingGivesNoNotice) {
    GiveTray(*window_);
    // Refused by the user, then refused for a picture of no size: the error box alone.
    state_.Settings.Imprime_Sans_Question = false;
    answer_ = false;
    Grab(Picture(64, 48, kMagenta));
    window_->RunCommand([this] { window_->PrintCommand(); });
    state_.Settings.Imprime_Sans_Question = true;
    Grab(std::make_shared<Bitmap24>(0, 12));
    window_->RunCommand([this] { window_->PrintCommand(); });
    EXPECT_EQ(Errors().size(), 1u);
    EXPECT_TRUE(notices_.empty());
}

// Answers the print dialog as soon as it is open; counts the dialogs seen.
class DialogCloser {
  public:
    explicit DialogCloser(bool accept) {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this, accept] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ++seen_;
                accept ? dialog->accept() : dialog->reject();
            }
        });
        timer_.start();
    }
    int Seen() const { return seen_; }

  private:
    QTimer timer_;
    int seen_ = 0;
};

// --- What the scheduler answers -------------------------------------------------------

// Each way the scheduler can refuse or drop the page: its own words in the error box, no notice
// that the page went, the picture and the window kept.
TEST_F(PrintJobTest, JobTheSchedulerRefusesOrDropsKeepsPictureAndSaysWhy) {
    constexpr const char* kHeld = "EstampC_Attente";
    constexpr const char* kDoomed = "EstampD_Supprimee";
    server_->AddQueue(kHeld, false);
    // Every job waits there until released: one cancelled there was never printed.
    CupsServer::Run(std::string("lpadmin -p ") + kHeld + " -o job-hold-until-default=indefinite");
    struct Case {
        const char* name;
        const char* queue;
        std::function<void()> before; // runs before the print command
        std::function<void()> after;  // puts things back
        QString expected;             // the error's start, up to the scheduler's words
        bool jobMade;                 // whether the scheduler holds a (dropped) job afterwards
        const char* reason = "";      // words the scheduler must have said, when known
    };
    const QString a = QString::fromUtf8(kQueueA);
    const Case cases[] = {
        {"queue refusing jobs", kQueueA,
         [] { CupsServer::Run(std::string("cupsreject -r 'Plus de papier' ") + kQueueA); },
         [] { CupsServer::Run(std::string("cupsaccept ") + kQueueA); },
         QStringLiteral("L'imprimante « %1 » refuse les travaux d'impression (CUPS : ").arg(a), false},
        {"queue stopped", kQueueA,
         [] { CupsServer::Run(std::string("cupsdisable -r 'Bourrage' ") + kQueueA); },
         [] { CupsServer::Run(std::string("cupsenable ") + kQueueA); },
         QStringLiteral("L'imprimante « %1 » est arrêtée : la page n'a pas été envoyée (CUPS : ").arg(a),
         false, "Bourrage)"},
        {"queue deleted between the question and the job", kDoomed,
         [this, kDoomed] {
             server_->AddQueue(kDoomed, false);
             window_->Printer().setPrinterName(QString::fromUtf8(kDoomed));
             state_.Settings.Imprime_Sans_Question = false;
             onQuestion_ = [this, kDoomed] {
                 server_->RemoveQueue(kDoomed);
                 return true;
             };
         },
         [this] {
             onQuestion_ = nullptr;
             state_.Settings.Imprime_Sans_Question = true;
         },
         QStringLiteral("L'imprimante « %1 » n'existe plus (CUPS : ").arg(QString::fromUtf8(kDoomed)), false},
        {"scheduler down", kQueueA, [] { server_->Kill(); }, [] { ASSERT_EQ(server_->Restart(), ""); },
         QStringLiteral(
             "Le service d'impression ne répond pas : la page n'a pu être envoyée à « %1 » (CUPS : ")
             .arg(a),
         false},
        {"job cancelled as soon as sent", kHeld,
         [this, kHeld] {
             window_->Printer().setPrinterName(QString::fromUtf8(kHeld));
             window_->PrintSubmission.sent = [](int job) {
                 CupsServer::Run("cancel " + std::to_string(job));
             };
         },
         [this] { window_->PrintSubmission.sent = nullptr; },
         QStringLiteral("Le travail %2 envoyé à « %1 » a été annulé aussitôt (CUPS : ")
             .arg(QString::fromUtf8(kHeld)),
         true},
    };
    GiveTray(*window_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.clear();
        notices_.clear();
        window_->show();
        window_->Printer().setPrinterName(QString::fromUtf8(c.queue));
        state_.Settings.Garde_Image = false;
        Grab(Picture(64, 48, kMagenta));
        const auto image = state_.Image.CapturedImage();
        const int jobsBefore = server_->JobCount(c.queue);
        c.before();
        window_->RunCommand([this] { window_->PrintCommand(); });
        c.after();

        ASSERT_EQ(Errors().size(), 1u);
        QString expected = c.expected;
        if (c.jobMade) {
            expected = expected.arg(server_->LastJobId(c.queue));
        }
        EXPECT_TRUE(Errors()[0].text.startsWith(expected)) << Errors()[0].text.toStdString();
        // The scheduler's own words follow.
        EXPECT_GT(Errors()[0].text.size(), expected.size() + 1) << Errors()[0].text.toStdString();
        EXPECT_TRUE(Errors()[0].text.endsWith(QString::fromUtf8(c.reason))) << Errors()[0].text.toStdString();
        EXPECT_TRUE(notices_.empty()) << notices_[0].text.toStdString();
        EXPECT_TRUE(state_.Image.HasImage());
        EXPECT_EQ(state_.Image.CapturedImage(), image);
        EXPECT_TRUE(window_->isVisible());
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        if (std::string(c.queue) != kDoomed) {
            EXPECT_EQ(server_->JobCount(c.queue) - jobsBefore, c.jobMade ? 1 : 0);
        }
    }
    // Everything put back, the same window prints and says so.
    notices_.clear();
    boxes_.clear();
    window_->Printer().setPrinterName(QString::fromUtf8(kQueueA));
    Grab(Picture(64, 48, kMagenta));
    ASSERT_EQ(PrintAndCollect(kQueueA).size(), 1u);
    EXPECT_TRUE(Errors().empty());
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_[0].text, QStringLiteral("Page envoyée à ") + QString::fromUtf8(kQueueA));
    EXPECT_FALSE(state_.Image.HasImage());
    server_->RemoveQueue(kHeld);
}

// A scheduler that takes the connection and never answers: the job gives up at its limit, the
// window went on serving its events meanwhile, and nothing is lost.
TEST_F(PrintJobTest, HungSchedulerNeitherFreezesTheWindowNorLosesThePicture) {
    GiveTray(*window_);
    state_.Settings.Garde_Image = false;
    Grab(Picture(64, 48, kMagenta));
    const auto image = state_.Image.CapturedImage();
    const int jobsBefore = server_->JobCount(kQueueA);
    // The printer object is made with the usual limit; only the hung commands have a short one.
    window_->Printer().setPrinterName(QString::fromUtf8(kQueueA));
    window_->PrintSubmission.limit = std::chrono::milliseconds(1500);
    // A timer missed while the thread is blocked fires once afterwards; one served along the
    // wait (1.5 s) fires many times. The busy cursor's two rounds of events account for two.
    int ticks = 0;
    QTimer tick;
    tick.setInterval(50);
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start();
    server_->Freeze();
    window_->RunCommand([this] { window_->PrintCommand(); });
    server_->Thaw();
    tick.stop();
    EXPECT_GE(ticks, 3) << "the window was not served while the print service hung";
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].text, QStringLiteral("Le service d'impression ne répond pas : la page n'a pu être "
                                               "envoyée à « %1 » (CUPS : le service n'a pas répondu à temps)")
                                    .arg(QString::fromUtf8(kQueueA)));
    EXPECT_TRUE(notices_.empty());
    EXPECT_EQ(state_.Image.CapturedImage(), image);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(server_->JobCount(kQueueA), jobsBefore);

    // The printer setup asks the service first too: no dialog over a hung service, the
    // remembered printer unchanged.
    boxes_.clear();
    state_.Settings.Imprimante = QStringLiteral("Ancienne");
    const auto closer = std::make_unique<DialogCloser>(false);
    server_->Freeze();
    window_->RunCommand([this] { window_->PrinterSetupCommand(); });
    server_->Thaw();
    EXPECT_EQ(closer->Seen(), 0);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_TRUE(Errors()[0].text.startsWith(QStringLiteral("Le service d'impression ne répond pas")))
        << Errors()[0].text.toStdString();
    EXPECT_EQ(state_.Settings.Imprimante, QStringLiteral("Ancienne"));
}

// Thaws the scheduler when it goes; if the code under test blocks in a frozen scheduler's call
// instead of giving up, after a minute, so that the test fails instead of hanging.
class FreezeGuard {
  public:
    FreezeGuard() = default;
    ~FreezeGuard() { Release(); }
    FreezeGuard(const FreezeGuard&) = delete;
    FreezeGuard& operator=(const FreezeGuard&) = delete;

    void Freeze(CupsServer& server) {
        Release();
        server.Freeze();
        released_ = false;
        watchdog_ = std::thread([this, &server] {
            std::unique_lock lock(mutex_);
            if (!changed_.wait_for(lock, std::chrono::minutes(1), [this] { return released_; })) {
                server.Thaw();
            }
        });
        server_ = &server;
    }
    void Release() {
        if (server_ == nullptr) {
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        watchdog_.join();
        server_->Thaw();
        server_ = nullptr;
    }

  private:
    CupsServer* server_ = nullptr;
    std::thread watchdog_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = true;
};

// The scheduler answers the first question, then hangs before the printer is asked about (its
// list, its paper): the command gives up at its limit with the window served meanwhile, says
// that the service does not answer, and keeps everything.
TEST_F(PrintJobTest, SchedulerThatHangsAfterItsFirstAnswerNeitherFreezesTheWindowNorLosesAnything) {
    struct Case {
        const char* name;
        bool setup;      // the printer setup, else the print
        bool remembered; // a remembered printer still to be looked up
    };
    const Case cases[] = {
        {"print, no printer object yet", false, false},
        {"print, remembered printer", false, true},
        {"setup, no printer object yet", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.clear();
        notices_.clear();
        AppState state;
        state.Settings.Imprime_Sans_Question = true;
        state.Settings.Garde_Image = false;
        state.Settings.Memorise_imprimante = c.remembered;
        state.Settings.Imprimante = QStringLiteral("Ancienne");
        MainWindow window(state, Services());
        EnsureButtons(window);
        GiveTray(window);
        window.show();
        // Long enough for the scheduler's first answer on a busy machine, short for the test.
        window.PrintSubmission.limit = std::chrono::seconds(3);
        FreezeGuard guard;
        window.PrintSubmission.serviceAnswered = [&guard] { guard.Freeze(*server_); };
        if (c.remembered) {
            // Looked up from now on; whether its answer comes before the scheduler hangs or not,
            // the command gives up at its limit and the next one prints there.
            state.Settings.Imprimante = QString::fromUtf8(kQueueB);
            window.SelectRememberedPrinter();
        }
        state.Image.Replace(Picture(64, 48, kMagenta));
        const auto image = state.Image.CapturedImage();
        const int jobsBefore = server_->JobCount(kQueueA) + server_->JobCount(kQueueB);
        const QString remembered = state.Settings.Imprimante;
        const auto closer = std::make_unique<DialogCloser>(false);
        int ticks = 0;
        QTimer tick;
        tick.setInterval(50);
        QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
        tick.start();
        window.RunCommand([&window, &c] { c.setup ? window.PrinterSetupCommand() : window.PrintCommand(); });
        tick.stop();
        guard.Release();

        EXPECT_GE(ticks, 3) << "the window was not served while the print service hung";
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_TRUE(Errors()[0].text.startsWith(QStringLiteral("Le service d'impression ne répond pas")))
            << Errors()[0].text.toStdString();
        EXPECT_TRUE(Errors()[0].text.endsWith(QStringLiteral("(CUPS : le service n'a pas répondu à temps)")))
            << Errors()[0].text.toStdString();
        EXPECT_EQ(closer->Seen(), 0);
        EXPECT_TRUE(notices_.empty());
        EXPECT_EQ(state.Image.CapturedImage(), image);
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(state.Settings.Imprimante, remembered);

        // Once the scheduler answers again, the same window prints, on the remembered printer
        // when there is one.
        boxes_.clear();
        window.PrintSubmission.serviceAnswered = nullptr;
        window.PrintSubmission.limit = platform::kCupsTimeLimit;
        window.RunCommand([&window] { window.PrintCommand(); });
        EXPECT_TRUE(Errors().empty()) << Errors()[0].text.toStdString();
        EXPECT_EQ(server_->JobCount(kQueueA) + server_->JobCount(kQueueB), jobsBefore + 1);
        EXPECT_EQ(window.Printer().printerName(), QString::fromUtf8(c.remembered ? kQueueB : kQueueA));
        EXPECT_FALSE(state.Image.HasImage());
    }
}

// The page of a printer asked for without waiting: the same as the printer object's own, in the
// orientation asked; nothing (once) when the scheduler hangs past the limit.
TEST_F(PrintJobTest, PageDescriptionComesLaterAndOnceWhateverTheScheduler) {
    QObject context;
    const auto printer = platform::MakePrinter(QString::fromUtf8(kQueueB), std::chrono::seconds(30));
    for (const bool landscape : {false, true}) {
        SCOPED_TRACE(landscape ? "landscape" : "portrait");
        const platform::PageDescription expected = platform::DescribePage(*printer, landscape);
        int calls = 0;
        std::optional<platform::PageDescription> page;
        platform::DescribePageLater(QString::fromUtf8(kQueueB), landscape, &context,
                                    [&](std::optional<platform::PageDescription> p) {
                                        ++calls;
                                        page = std::move(p);
                                    });
        ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 60000));
        ASSERT_TRUE(page.has_value());
        EXPECT_EQ(page->Paper, expected.Paper);
        EXPECT_EQ(page->PrintableArea, expected.PrintableArea);
        EXPECT_EQ(page->Landscape, landscape);
        EXPECT_EQ(page->FooterAscent, expected.FooterAscent);
        EXPECT_EQ(page->Measures.PageWidth, expected.Measures.PageWidth);
        EXPECT_EQ(page->Measures.PageHeight, expected.Measures.PageHeight);
        EXPECT_EQ(page->Measures.DpiX, expected.Measures.DpiX);
        EXPECT_EQ(page->Measures.LineHeight, expected.Measures.LineHeight);
        EXPECT_EQ(page->Measures.FooterIndent, expected.Measures.FooterIndent);
        EXPECT_EQ(landscape, page->Measures.PageWidth > page->Measures.PageHeight);
    }

    // A hung scheduler: nothing, at the limit, and the late answer calls nobody again.
    int calls = 0;
    bool gotPage = true;
    FreezeGuard guard;
    guard.Freeze(*server_);
    platform::DescribePageLater(
        QString::fromUtf8(kQueueB), false, &context,
        [&](std::optional<platform::PageDescription> p) {
            ++calls;
            gotPage = p.has_value();
        },
        std::chrono::milliseconds(500));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 60000));
    EXPECT_FALSE(gotPage);
    guard.Release();
    // Questions are answered in order: once a later one is, the first one's late answer came.
    bool later = false;
    platform::DescribePageLater(QString::fromUtf8(kQueueB), false, &context,
                                [&](std::optional<platform::PageDescription>) { later = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return later; }, 60000));
    EXPECT_EQ(calls, 1);
}

// --- Events that run while the question is open ---------------------------------------

TEST_F(PrintJobTest, ImageReplacedDuringQuestionPrintsTheCurrentOne) {
    state_.Settings.Imprime_Sans_Question = false;
    Grab(Picture(640, 480, kMagenta));
    std::weak_ptr<Bitmap24> first = state_.Image.CapturedImage();
    onQuestion_ = [this] {
        Grab(Picture(320, 200, kGreen)); // a grab from the tray while the box is open
        return true;
    };
    const auto pdfs = PrintAndCollect();
    ASSERT_EQ(pdfs.size(), 1u);
    EXPECT_TRUE(first.expired());
    const Raster page = Rasterize(pdfs[0], 50);
    EXPECT_FALSE(ColourBox(page, kGreen).Empty());
    EXPECT_TRUE(ColourBox(page, kMagenta).Empty());
    EXPECT_FALSE(state_.Image.HasImage()); // the printed image is discarded
    EXPECT_EQ(state_.Image.CapturedImage(), nullptr);
}

TEST_F(PrintJobTest, ImageDiscardedDuringQuestionPrintsNothing) {
    state_.Settings.Imprime_Sans_Question = false;
    Grab(Picture(640, 480, kMagenta));
    onQuestion_ = [this] {
        state_.Image.Discard();
        return true;
    };
    PrintAndCollect(kQueueA, 0);
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(PrintJobTest, NestedJobDuringQuestionPrintsOnceAndOuterJobDrawsNothing) {
    state_.Settings.Imprime_Sans_Question = false;
    Grab(Picture(640, 480, kMagenta));
    int questions = 0;
    onQuestion_ = [this, &questions] {
        // The first question's box lets a second press of the print button run to its end.
        if (++questions == 1) {
            window_->RunCommand([this] { window_->PrintCommand(); });
        }
        return true;
    };
    const auto pdfs = PrintAndCollect(kQueueA, 1);
    EXPECT_EQ(pdfs.size(), 1u);
    EXPECT_EQ(questions, 2);
    EXPECT_TRUE(Errors().empty());
    EXPECT_FALSE(state_.Image.HasImage());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// --- The choice of printer ------------------------------------------------------------

TEST_F(PrintJobTest, RememberedPrinterIsFoundWithoutRegardToCase) {
    struct Case {
        bool remember;
        const char* name;
        const char* queue; // where the job must go
    };
    const Case cases[] = {
        {true, "estampb_salle", kQueueB},
        {true, "ESTAMPB_SALLE", kQueueB},
        {true, "EstampB_Salle", kQueueB},
        {true, "Disparue", kQueueA},
        {true, "", kQueueA},
        {false, "EstampB_Salle", kQueueA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.remember ? "" : " not remembered"));
        AppState state;
        state.Settings.Memorise_imprimante = c.remember;
        state.Settings.Imprimante = QString::fromUtf8(c.name);
        state.Settings.Imprime_Sans_Question = true;
        state.Settings.Garde_Image = true;
        MainWindow window(state, Services());
        EnsureButtons(window);
        window.SelectRememberedPrinter();
        EXPECT_EQ(window.Printer().printerName().toStdString(), c.queue);
        EXPECT_EQ(state.Settings.Imprimante, QString::fromUtf8(c.name)); // the name is kept as remembered

        state.Image.Replace(Picture(32, 32, kMagenta));
        const int before = server_->JobCount(c.queue);
        window.RunCommand([&window] { window.PrintCommand(); });
        EXPECT_EQ(server_->JobCount(c.queue), before + 1);
        EXPECT_TRUE(Errors().empty());
    }
}

// At start-up the remembered printer is looked for before the window exists: a print service
// that hangs must not hold the start. The first print takes the answer once it came.
TEST_F(PrintJobTest, RememberedPrinterWaitsForAHungServiceInsteadOfHoldingTheStart) {
    AppState state;
    state.Settings.Memorise_imprimante = true;
    state.Settings.Imprimante = QStringLiteral("estampb_salle");
    state.Settings.Imprime_Sans_Question = true;
    state.Settings.Garde_Image = true;
    MainWindow window(state, Services());
    EnsureButtons(window);
    server_->Freeze();
    // Returns while the service is still frozen: it cannot have waited for its answer.
    window.SelectRememberedPrinter();
    server_->Thaw();
    EXPECT_EQ(state.Settings.Imprimante, QStringLiteral("estampb_salle"));

    state.Image.Replace(Picture(32, 32, kMagenta));
    const int before = server_->JobCount(kQueueB);
    window.RunCommand([&window] { window.PrintCommand(); });
    EXPECT_TRUE(Errors().empty()) << Errors()[0].text.toStdString();
    EXPECT_EQ(server_->JobCount(kQueueB), before + 1) << "the remembered printer got the first page";
    EXPECT_EQ(window.Printer().printerName(), QString::fromUtf8(kQueueB));
}

TEST_F(PrintJobTest, RememberedPrinterSurvivesRestart) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("estampor.ini"));
    const auto services = [this, &path] {
        platform::Services s = Services();
        test::SettingsFileAt(s, &path);
        return s;
    };
    {
        AppState state;
        MainWindow first(state, services());
        state.Settings.Memorise_imprimante = true;
        state.Settings.Imprimante = QStringLiteral("EstampB_Salle");
        first.SaveSettings();
    }
    AppState state;
    MainWindow second(state, services());
    second.LoadSettings();
    EXPECT_EQ(state.Settings.Imprimante, QStringLiteral("EstampB_Salle"));
    EXPECT_EQ(second.Printer().printerName(), QStringLiteral("EstampB_Salle"));
}

TEST_F(PrintJobTest, SetupStoresTheCurrentPrinterWhetherAcceptedOrCancelled) {
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "accepted" : "cancelled");
        AppState state;
        state.Settings.Memorise_imprimante = true;
        state.Settings.Imprimante = QStringLiteral("estampb_salle");
        MainWindow window(state, Services());
        window.SelectRememberedPrinter();
        state.Settings.Imprimante.clear();
        DialogCloser closer(accept);
        window.RunCommand([&window] { window.PrinterSetupCommand(); });
        EXPECT_EQ(closer.Seen(), 1);
        EXPECT_EQ(state.Settings.Imprimante, QStringLiteral("EstampB_Salle"));
        EXPECT_TRUE(Errors().empty());
    }
}

// Last of the suite: it takes the printers away and puts them back.
TEST_F(PrintJobTest, WithoutPrinterTheJobFailsAndKeepsEverything) {
    // One window chose its printer while it was installed; the other starts with none at all.
    AppState earlierState;
    MainWindow earlier(earlierState, Services());
    EnsureButtons(earlier);
    EXPECT_EQ(earlier.Printer().printerName(), QString::fromUtf8(kQueueA));
    server_->RemoveQueue(kQueueA);
    server_->RemoveQueue(kQueueB);

    for (MainWindow* window : {&earlier, window_.get()}) {
        boxes_.clear();
        notices_.clear();
        GiveTray(*window);
        AppState& state = window->State();
        state.Settings.Imprime_Sans_Question = true;
        state.Settings.Garde_Image = false;
        window->show();
        state.Image.Replace(Picture(64, 48, kMagenta));
        const auto image = state.Image.CapturedImage();
        window->RunCommand([window] { window->PrintCommand(); });
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_TRUE(state.Image.HasImage());
        EXPECT_EQ(state.Image.CapturedImage(), image);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(notices_.empty()) << "a failed job keeps its error box and says nothing else";
    }
    // The window created after the printers went reports that none is selected.
    EXPECT_EQ(Errors()[0].text, QStringLiteral("Aucune imprimante par défaut sélectionnée."));

    // The setup fails the same way and leaves the remembered name alone.
    boxes_.clear();
    state_.Settings.Imprimante = QStringLiteral("Ancienne");
    window_->RunCommand([this] { window_->PrinterSetupCommand(); });
    EXPECT_EQ(Errors().size(), 1u);
    EXPECT_EQ(state_.Settings.Imprimante, QStringLiteral("Ancienne"));

    server_->AddQueue(kQueueA, true);
    server_->AddQueue(kQueueB, false);
}

} // namespace
} // namespace estampor
