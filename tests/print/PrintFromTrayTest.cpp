// One right press on the tray icon grabs, prints one page and goes back to the tray, on a
// real X session with a tray host and a private CUPS scheduler.
#include "tests/print/CupsServer.h"
#include "tests/support/ShellFixture.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <unistd.h>

namespace estampor::test {
namespace {

class PrintFromTray : public ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        PressesNeverPair();
    }

    static void SetUpTestSuite() {
        server_ = new test::CupsServer;
        startError_ = server_->Start();
        if (startError_.empty()) {
            server_->AddQueue("EstampTray", true);
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    static test::CupsServer* server_;
    static std::string startError_;
};

test::CupsServer* PrintFromTray::server_ = nullptr;
std::string PrintFromTray::startError_;

// The texts of the notice balloons Qt shows over an XEmbed tray.
QStringList BalloonTexts() {
    QStringList texts;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && QLatin1String(w->metaObject()->className()) == QLatin1String("QBalloonTip")) {
            for (const QLabel* label : w->findChildren<QLabel*>()) {
                texts << label->text();
            }
        }
    }
    return texts;
}

TEST_F(PrintFromTray, RightPressGrabsPrintsAndHides) {
    if (geteuid() != 0) {
        GTEST_SKIP() << startError_;
    }
    ASSERT_EQ(startError_, "");
    CreateWindow();
    state_.Settings.Imprime_Directement = true;
    state_.Settings.Imprime_Sans_Question = true;
    state_.Settings.Garde_Image = false;
    ASSERT_NO_FATAL_FAILURE(MakeResident());

    const unsigned long icon = OurTrayIcon();
    ASSERT_NE(icon, 0u);
    ASSERT_TRUE(ClickWindow(icon, 3));
    ASSERT_TRUE(WaitUntil([] { return server_->JobCount("EstampTray") >= 1; }, 120000)) << "no print job";
    EXPECT_FALSE(state_.Image.HasImage());
    EXPECT_EQ(state_.Image.CapturedImage(), nullptr);
    EXPECT_TRUE(WaitUntil([this] { return !window_->isVisible(); }));

    // The window is gone; the tray says that the page went, and where.
    EXPECT_TRUE(WaitUntil([] {
        return BalloonTexts().contains(QStringLiteral("Page envoyée à EstampTray"));
    })) << BalloonTexts().join(" | ").toStdString();

    const auto pdfs = server_->WaitForPdfs("EstampTray", 1);
    ASSERT_EQ(pdfs.size(), 1u);
    EXPECT_EQ(server_->JobCount("EstampTray"), 1);
    const std::string pages = test::CupsServer::Run("pdfinfo '" + pdfs[0].string() + "' | grep '^Pages:'");
    EXPECT_NE(pages.find(" 1\n"), std::string::npos) << pages;
}

} // namespace
} // namespace estampor::test
