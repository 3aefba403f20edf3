// On a display that cannot be read (here Qt's offscreen platform, as on Wayland) the grab says
// so and leaves no image: never a black picture passed off as a grab. Also the error report
// that every command runs under.

#include "app/MainWindow.h"
#include "platform/Messages.h"
#include "tests/support/TestServices.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace estampor {
namespace {

class Refused : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        settingsPath_ = config_.filePath(QStringLiteral("estampor.ini"));
    }

    platform::Services Services() {
        platform::Services services = test::ServicesWithBoxes([this](const platform::BoxRecord& box) {
            boxes_.push_back(box);
            return false;
        });
        test::SettingsFileAt(services, &settingsPath_);
        return services;
    }

    QTemporaryDir config_;
    QString settingsPath_;
    std::vector<platform::BoxRecord> boxes_;
};

TEST_F(Refused, AGrabTheDisplayCannotGiveIsReportedAndLeavesNoImage) {
    AppState state;
    MainWindow window(state, Services());
    window.Initialise();
    window.StartupShowEnded();
    // An image from before: the grab frees it first, as designed, and then fails.
    state.Image.Replace(std::make_shared<Bitmap24>(8, 8));

    window.TrayIconMessage(QSystemTrayIcon::Context);

    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].kind, platform::BoxKind::Error);
    EXPECT_EQ(boxes_[0].caption, QStringLiteral("Estampor V3.8 Multi-ecrans"));
    EXPECT_TRUE(boxes_[0].text.startsWith(QStringLiteral("La capture de l'écran n'est pas possible")))
        << boxes_[0].text.toStdString();
    EXPECT_FALSE(state.Image.HasImage());
    EXPECT_EQ(state.Image.CapturedImage(), nullptr);
    EXPECT_FALSE(window.isVisible()) << "a failed grab shows nothing";
}

TEST_F(Refused, EveryEscapingErrorReachesTheReportWithItsFullStopRule) {
    AppState state;
    MainWindow window(state, Services());
    struct Case {
        std::function<void()> command;
        QString shown;
    };
    const std::vector<Case> cases = {
        {[] { throw std::runtime_error("Impossible d'ouvrir le Presse-papiers"); },
         QStringLiteral("Impossible d'ouvrir le Presse-papiers.")},
        {[] { throw std::runtime_error("Le fichier ne peut être remplacé!"); },
         QStringLiteral("Le fichier ne peut être remplacé!")},
        {[] { throw std::runtime_error("Taille (0 x 0)"); }, QStringLiteral("Taille (0 x 0)")},
        {[] { throw std::runtime_error("Erreur 42"); }, QStringLiteral("Erreur 42.")},
        {[] { throw 42; }, QStringLiteral("Erreur inconnue.")},
    };
    for (const Case& c : cases) {
        boxes_.clear();
        window.RunCommand(c.command);
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].text, c.shown);
        EXPECT_EQ(boxes_[0].kind, platform::BoxKind::Error);
    }
    boxes_.clear();
    bool ran = false;
    window.RunCommand([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(boxes_.empty());
}

} // namespace
} // namespace estampor
