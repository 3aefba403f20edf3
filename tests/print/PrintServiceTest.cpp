// The window's print commands reach the printer only through its print service: each test
// starts from services that do nothing, fakes the print service and reads what it was handed.
#include "app/MainWindow.h"
#include "app/PrintPreview.h"
#include "platform/Messages.h"
#include "platform/PagePainter.h"
#include "print/FooterText.h"
#include "tests/support/FindWidget.h"
#include "tests/support/TestServices.h"

#include <QPrinter>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace estampor {
namespace {

using namespace std::chrono_literals;

constexpr std::time_t kMayDay = 1051779907; // 2003-05-01 09:05:07 UTC
// Unlike any default, so that a limit taken from elsewhere shows.
constexpr std::chrono::milliseconds kLimit{4321};

// What the fake print service was asked, in order, and what it handed out.
struct PrintCalls {
    std::vector<std::string> steps;
    std::vector<std::chrono::milliseconds> limits;
    std::vector<QString> lookedUp;
    std::vector<PrintRequest> jobs;
    std::vector<const QPrinter*> jobPrinters;
    std::vector<bool> described; // the orientation of each page asked for
    const QPrinter* made = nullptr;
    // The step that throws `failure` instead of answering; empty: none.
    std::string failAt;
    std::string failure;
};

// The page the fake describes: no printer has this paper.
platform::PageDescription FakePage(bool landscape) {
    platform::PageDescription page;
    page.Paper = landscape ? QSize(2222, 1111) : QSize(1111, 2222);
    page.PrintableArea = QRect(QPoint(10, 10), page.Paper - QSize(20, 20));
    page.Landscape = landscape;
    return page;
}

class PrintThroughService : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        // The printer objects the fake hands out are Qt's, which ask the scheduler for the
        // default printer when made: there is none to reach, so they write files.
        setenv("CUPS_SERVER", "/nonexistent/estampor-cups.sock", 1);
        picture_ = std::make_shared<Bitmap24>(48, 30);
    }

    // A window whose print service is the fake, and whose clock, names and boxes are the test's.
    std::unique_ptr<MainWindow> MakeWindow() {
        platform::Services services = test::QuietServices();
        services.Session.Now = [] { return kMayDay; };
        services.Session.UserName = [] { return std::string("usager1"); };
        services.Session.HostName = [] { return std::string("POSTE1"); };
        services.Session.Formats = [] { return RegionalFormats{"%d/%m/%Y", "%H:%M:%S"}; };
        services.MessageBoxes = [this](const platform::BoxRecord& box) {
            boxes_.push_back(box);
            return true;
        };
        services.Notify = [this](QSystemTrayIcon&, const QString&, const QString& text) {
            notices_.push_back(text);
        };
        services.Print = FakePrintService();
        // A notification area, where a job that went says so.
        services.TrayAvailable = [] { return true; };
        auto window = std::make_unique<MainWindow>(state_, std::move(services));
        window->ShowTrayIcon();
        window->PrintSubmission.limit = kLimit;
        state_.Image.Replace(picture_, ReferenceSize{1280, 1024});
        return window;
    }

    platform::PrintService FakePrintService() {
        const auto step = [this](const std::string& name, std::chrono::milliseconds limit) {
            calls_.steps.push_back(name);
            calls_.limits.push_back(limit);
            if (calls_.failAt == name) {
                throw std::runtime_error(calls_.failure);
            }
        };
        // A printer writing a file that nothing writes: the notice names it.
        const auto make = [this](const QString& name) {
            auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
            printer->setOutputFileName(folder_.filePath(name));
            calls_.made = printer.get();
            return printer;
        };
        platform::PrintService p;
        p.Answers = [this, step](std::chrono::milliseconds limit) {
            step("Answers", limit);
            return answers_;
        };
        p.Require = [step](const QString&, std::chrono::milliseconds limit) { step("Require", limit); };
        p.MakeDefault = [step, make](std::chrono::milliseconds limit) {
            step("MakeDefault", limit);
            return make(QStringLiteral("default.pdf"));
        };
        p.Prepare = [step, make](std::unique_ptr<QPrinter>& printer, const platform::PrinterService&, bool,
                                 std::chrono::milliseconds limit) {
            step("Prepare", limit);
            if (!printer) {
                printer = make(QStringLiteral("prepared.pdf"));
            }
        };
        p.LookUp = [this, step, make](const QString& name, const platform::PrinterService&) {
            calls_.lookedUp.push_back(name);
            return platform::PrintService::TakePrinter([step, make, name](std::chrono::milliseconds limit) {
                step("Take", limit);
                return make(name + QStringLiteral(".pdf"));
            });
        };
        p.Run = [this, step](QPrinter& printer, const PrintRequest& request,
                             const platform::JobSubmission& how) {
            calls_.jobs.push_back(request);
            calls_.jobPrinters.push_back(&printer);
            step("Run", how.limit);
            return PrintLayout{};
        };
        p.Describe = [this](QPrinter&, bool landscape) {
            calls_.steps.emplace_back("Describe");
            calls_.described.push_back(landscape);
            return FakePage(landscape);
        };
        return p;
    }

    static void Choose(MainWindow& window, ScaleMode mode, bool landscape) {
        test::FindButton(window, mode == ScaleMode::ToScale    ? "ToScaleButton"
                                 : mode == ScaleMode::FullPage ? "FullPageButton"
                                                               : "CustomSizeButton")
            ->setChecked(true);
        test::FindButton(window, landscape ? "LandscapeButton" : "PortraitButton")->setChecked(true);
    }

    QTemporaryDir folder_;
    AppState state_;
    std::shared_ptr<Bitmap24> picture_;
    PrintCalls calls_;
    bool answers_ = true;
    std::vector<platform::BoxRecord> boxes_;
    std::vector<QString> notices_;
};

// The job the print command hands over: the current picture, the scale and orientation of the
// buttons, the layout and footer of the settings with the session's time and names, on the
// printer the service made ready, within the window's time limit.
TEST_F(PrintThroughService, PrintCommandHandsTheWholeJobToThePrintService) {
    const struct {
        const char* name;
        ScaleMode mode;
        bool landscape;
        FooterChoices footer;
        PrintLayoutSettings layout;
        bool remembered;
    } cases[] = {
        {"to scale, free text only",
         ScaleMode::ToScale,
         false,
         {false, false, false, false, "Service"},
         {},
         false},
        {"full page, every name",
         ScaleMode::FullPage,
         true,
         {true, true, true, true, "Salle B"},
         {"4.75", "4.75", SizeUnit::Inches, PrintPosition::BottomRight, false},
         false},
        {"custom size on the remembered printer",
         ScaleMode::CustomSize,
         true,
         {true, false, false, true, ""},
         {"12.5", "8", SizeUnit::Centimetres, PrintPosition::Top, true},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls_ = {};
        notices_.clear();
        boxes_.clear();
        auto window = MakeWindow();
        Choose(*window, c.mode, c.landscape);
        SettingsRecord& s = state_.Settings;
        s.Imprime_Sans_Question = true;
        s.Imprime_Heure = c.footer.Imprime_Heure;
        s.Imprime_Date = c.footer.Imprime_Date;
        s.Imprime_Usager = c.footer.Imprime_Usager;
        s.Imprime_Ordinateur = c.footer.Imprime_Ordinateur;
        s.Texte_a_Imprimer = QString::fromStdString(c.footer.Texte_a_Imprimer);
        s.Largeur = QString::fromStdString(c.layout.Largeur);
        s.Hauteur = QString::fromStdString(c.layout.Hauteur);
        s.Unites = c.layout.Unites;
        s.Position_Impression = c.layout.Position_Impression;
        s.Legende = c.layout.Legende;
        s.Memorise_imprimante = c.remembered;
        s.Imprimante = QStringLiteral("Salle_B");
        window->SelectRememberedPrinter();

        window->RunCommand([&window] { window->PrintCommand(); });

        EXPECT_TRUE(boxes_.empty()) << boxes_.front().text.toStdString();
        const std::vector<std::string> steps =
            c.remembered ? std::vector<std::string>{"Require", "Take", "Prepare", "Run"}
                         : std::vector<std::string>{"Require", "Prepare", "Run"};
        EXPECT_EQ(calls_.steps, steps);
        EXPECT_EQ(calls_.lookedUp,
                  c.remembered ? std::vector<QString>{QStringLiteral("Salle_B")} : std::vector<QString>{});
        for (const std::chrono::milliseconds limit : calls_.limits) {
            EXPECT_EQ(limit, kLimit);
        }
        ASSERT_EQ(calls_.jobs.size(), 1u);
        const PrintRequest& job = calls_.jobs[0];
        EXPECT_EQ(job.Image, picture_);
        EXPECT_DOUBLE_EQ(job.Reference.Width, 1280);
        EXPECT_DOUBLE_EQ(job.Reference.Height, 1024);
        EXPECT_EQ(job.Mode, c.mode);
        EXPECT_EQ(job.Landscape, c.landscape);
        EXPECT_EQ(job.Layout.Largeur, c.layout.Largeur);
        EXPECT_EQ(job.Layout.Hauteur, c.layout.Hauteur);
        EXPECT_EQ(job.Layout.Unites, c.layout.Unites);
        EXPECT_EQ(job.Layout.Position_Impression, c.layout.Position_Impression);
        EXPECT_EQ(job.Layout.Legende, c.layout.Legende);
        EXPECT_EQ(job.FooterText, ComposeFooterText(c.footer, window->Services().Session));
        EXPECT_EQ(calls_.jobPrinters[0], calls_.made);
        // The page went: the notice names where, and the picture it printed is let go.
        const QString file = c.remembered ? QStringLiteral("Salle_B.pdf") : QStringLiteral("prepared.pdf");
        EXPECT_EQ(notices_, std::vector<QString>{QStringLiteral("Page envoyée à ") + folder_.filePath(file)});
        EXPECT_FALSE(state_.Image.HasImage());
    }
}

// A print service that refuses at any step: its words are shown, nothing is said to have gone
// and the picture stays, whichever step it was.
TEST_F(PrintThroughService, ARefusalAtAnyStepIsShownAndKeepsThePicture) {
    const struct {
        const char* failAt;
        bool remembered;
        std::vector<std::string> steps;
    } cases[] = {
        {"Require", false, {"Require"}},
        {"Take", true, {"Require", "Take"}},
        {"Prepare", false, {"Require", "Prepare"}},
        {"Run", false, {"Require", "Prepare", "Run"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failAt);
        calls_ = {};
        calls_.failAt = c.failAt;
        calls_.failure = std::string("L'imprimante « Salle_B » refuse : ") + c.failAt;
        notices_.clear();
        boxes_.clear();
        auto window = MakeWindow();
        Choose(*window, ScaleMode::FullPage, false);
        state_.Settings.Imprime_Sans_Question = true;
        state_.Settings.Garde_Image = false;
        state_.Settings.Memorise_imprimante = c.remembered;
        state_.Settings.Imprimante = QStringLiteral("Salle_B");
        window->SelectRememberedPrinter();
        window->show();

        window->RunCommand([&window] { window->PrintCommand(); });

        EXPECT_EQ(calls_.steps, c.steps);
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].kind, platform::BoxKind::Error);
        EXPECT_EQ(boxes_[0].text, platform::WithFullStop(QString::fromStdString(calls_.failure)));
        EXPECT_TRUE(notices_.empty());
        EXPECT_EQ(state_.Image.CapturedImage(), picture_);
        EXPECT_TRUE(window->isVisible());
    }
}

// The pictures of the page come from the print service too: the configuration's asks whether
// the service answers and shows the stand-in page when it does not; the print preview shows
// the page the service described for the next print, and prints nothing.
TEST_F(PrintThroughService, PagePicturesAreThePagesThePrintServiceDescribes) {
    for (const bool answers : {true, false}) {
        for (const bool landscape : {false, true}) {
            SCOPED_TRACE(std::string(answers ? "answers" : "silent") +
                         (landscape ? ", landscape" : ", portrait"));
            calls_ = {};
            answers_ = answers;
            auto window = MakeWindow();
            const platform::PageDescription page = window->PageForLayoutPicture(landscape);
            const platform::PageDescription expected =
                answers ? FakePage(landscape) : platform::StandInPage(landscape);
            EXPECT_EQ(page.Paper, expected.Paper);
            EXPECT_EQ(page.PrintableArea, expected.PrintableArea);
            const std::vector<std::string> steps =
                answers ? std::vector<std::string>{"Answers", "Require", "Prepare", "Describe"}
                        : std::vector<std::string>{"Answers"};
            EXPECT_EQ(calls_.steps, steps);
            // The configuration waits less than a job would.
            ASSERT_FALSE(calls_.limits.empty());
            EXPECT_EQ(calls_.limits[0], std::min<std::chrono::milliseconds>(2000ms, kLimit));
            EXPECT_EQ(calls_.described, answers ? std::vector<bool>{landscape} : std::vector<bool>{});
        }
    }

    calls_ = {};
    auto window = MakeWindow();
    Choose(*window, ScaleMode::ToScale, true);
    window->RunCommand([&window] { window->PrintPreviewCommand(); });
    auto* preview = window->findChild<PrintPreviewDialog*>();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->Page().Paper, FakePage(true).Paper);
    EXPECT_EQ(preview->Request().Image, picture_);
    EXPECT_EQ(calls_.steps, (std::vector<std::string>{"Require", "Prepare", "Describe"}));
    EXPECT_TRUE(calls_.jobs.empty());
    EXPECT_EQ(state_.Image.CapturedImage(), picture_);
}

} // namespace
} // namespace estampor
