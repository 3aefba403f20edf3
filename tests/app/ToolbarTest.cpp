// The toolbar as built: every button's place, size, hint, caption, font, face and cursor,
// and the behaviour of the two exclusive groups.
#include "app/MainWindow.h"
#include "app/Widgets.h"
#include "image/Bitmap24.h"
#include "image/ImageEdits.h"
#include "platform/Messages.h"
#include "tests/support/FindWidget.h"
#include "tests/support/TestServices.h"

#include <QButtonGroup>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace estampor {
namespace {

// Each test gets a fresh window over its own AppState. The member order matters: state_ and onBox_
// are declared before window_, so they are destroyed after it and the window never outlives what
// it refers to.
class Toolbar : public ::testing::Test {
  protected:
    void SetUp() override {
        // The services take the address of onBox_, not its value, so a test can set or clear the
        // hook after the window is built. While a test leaves it alone, the hook is empty.
        window_ = std::make_unique<MainWindow>(state_, test::ServicesWithBoxHook(&onBox_));
        // A disabled window disables its children too, and a disabled button ignores the simulated
        // clicks the tests below rely on.
        window_->setEnabled(true);
    }
    AppState state_;
    platform::ShowBox onBox_;
    std::unique_ptr<MainWindow> window_;
};

// One expected button. The geometry is relative to the parent panel, not to the window, so {0, 0}
// means the panel's own corner. The object names are plain ASCII, while captions and hints are
// UTF-8 and must be decoded as such before they are compared.
struct ButtonRow {
    const char* objectName;
    const char* parent; // object name of the panel holding it
    QRect geometry;
    const char* caption; // "" for a picture-only button
    const char* hint;
};

// Walks a table of expected buttons, looking each one up by object name, then checks apart the few
// properties that only some buttons have.
TEST_F(Toolbar, EveryButtonInPlace) {
    const ButtonRow rows[] = {
        {"PrinterSetupButton", "ToolbarPanel", {0, 0, 25, 30}, "", "Propriétés et choix de l'imprimante"},
        {"NegativeButton", "ToolbarPanel", {28, 0, 25, 30}, "", "Image négative (Réversible)"},
        {"GreyButton", "ToolbarPanel", {56, 0, 25, 30}, "", "Image noir et blanc (non réversible)"},
        {"PrintButton", "ToolbarPanel", {84, 0, 25, 30}, "", "Imprime l'image"},
        {"SaveButton", "ToolbarPanel", {114, 0, 25, 30}, "", "Enregistre l'image\nen format JPG"},
        {"DesktopShortcutButton", "ToolbarPanel", {140, 0, 25, 30}, "", "Créer un raccourci\nsur le bureau"},
        {"HelpButton", "ToolbarPanel", {168, 0, 25, 30}, "", "Aide sur l'estampor (Internet requis)"},
        {"PrintPreviewButton", "ToolbarPanel", {196, 0, 25, 30}, "", "Aperçu avant impression"},
        {"PortraitButton", "ToolbarPanel", {0, 32, 25, 30}, "", "Orientation Portrait"},
        {"LandscapeButton", "ToolbarPanel", {28, 32, 25, 30}, "", "Orientation paysage"},
        {"CropButton", "ToolbarPanel", {56, 32, 25, 30}, "", "Conserve seulement\n la zone marquée"},
        {"CustomSizeButton", "ToolbarPanel", {84, 32, 25, 30}, "", "Dimension d'impression \npersonnalisée"},
        {"FullPageButton", "ToolbarPanel", {114, 32, 25, 30}, "", "Occupe toute\n la feuille imprimée"},
        {"ToScaleButton",
         "ToolbarPanel",
         {140, 32, 25, 30},
         "",
         "Impression proportionnelle à l'écran d'origne"},
        {"Reduce75Button", "ToolbarPanel", {168, 32, 25, 30}, "75%", "Réduction à 75%"},
        {"Reduce66Button", "ToolbarPanel", {200, 32, 25, 30}, "66%", "Réduction à 66%"},
        {"Reduce50Button", "ToolbarPanel", {232, 32, 25, 30}, "50%", "Réduction à 50%"},
        {"HideButton", "WindowButtonsPanel", {20, 0, 26, 26}, "", "Cacher cette fenêtre"},
        {"EnlargeButton", "WindowButtonsPanel", {42, 0, 26, 26}, "", "Agrandir cette fenêtre"},
        {"CloseButton", "WindowButtonsPanel", {66, 0, 26, 26}, "", "Fermer l'estampor"},
        {"ConfigurationButton",
         "WindowButtonsPanel",
         {8, 28, 80, 28},
         "Configuration",
         "Accède à la fenêtre\nde configuration"},
    };
    for (const ButtonRow& row : rows) {
        SCOPED_TRACE(row.objectName);
        QToolButton* button = nullptr;
        // A lookup that throws ends the test here, before the null pointer is used.
        ASSERT_NO_THROW(button = test::FindButton(*window_, row.objectName));
        EXPECT_EQ(button->parentWidget()->objectName(), QString::fromLatin1(row.parent));
        EXPECT_EQ(button->geometry(), row.geometry);
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(row.hint));
        EXPECT_TRUE(button->autoRaise());
        // The caption column also chooses which look is expected: "" means icon only with a hand
        // cursor, while "75%" means bold text only with the arrow cursor.
        const QString caption = QString::fromUtf8(row.caption);
        if (caption.isEmpty()) {
            EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
            EXPECT_FALSE(button->icon().isNull());
            EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
        } else {
            EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextOnly);
            EXPECT_EQ(button->text(), caption);
            EXPECT_EQ(button->cursor().shape(), Qt::ArrowCursor);
            EXPECT_TRUE(button->font().bold());
        }
    }
    // The reduction buttons carry a coloured face. Qt paints a child widget's Window colour only
    // when autoFillBackground is on, so the flag and the colour are both checked: either one alone
    // would not prove the face is seen.
    for (QToolButton* reduction :
         {test::FindButton(*window_, "Reduce75Button"), test::FindButton(*window_, "Reduce66Button"),
          test::FindButton(*window_, "Reduce50Button")}) {
        EXPECT_EQ(reduction->font().pixelSize(), 11);
        EXPECT_TRUE(reduction->autoFillBackground());
        EXPECT_EQ(reduction->palette().color(QPalette::Window), QColor(166, 202, 240));
    }
    EXPECT_EQ(test::FindButton(*window_, "ConfigurationButton")->font().pixelSize(), 9);
    // A picture button as the counterexample: it keeps no filled face.
    EXPECT_FALSE(test::FindButton(*window_, "PrintButton")->autoFillBackground());
}

// What each button does, the button found by its hint as the user finds it: the table above
// says where the buttons are, this says which command each one runs.
TEST(ToolbarCommands, EachButtonFoundByItsHintRunsItsCommand) {
    int saveDialogs = 0;
    int launchers = 0;
    int helpPages = 0;
    int boxes = 0;
    QTemporaryDir desktop;
    ASSERT_TRUE(desktop.isValid());
    platform::Services services = test::QuietServices();
    // Counts the request and returns no choice, so no file is named for saving.
    services.SaveDialog = [&saveDialogs](QWidget*, const platform::SaveDialogRequest&) {
        ++saveDialogs;
        return std::optional<platform::SaveDialogChoice>();
    };
    services.Desktop.Folder = [&desktop] { return desktop.path(); };
    // Only counts: nothing is written to the temporary desktop folder.
    services.Desktop.WriteLauncher = [&launchers](const QString&, const QString&, const QString&) {
        ++launchers;
    };
    services.Desktop.OpenUrl = [&helpPages](const QUrl&) {
        ++helpPages;
        return true;
    };
    // Answers every box with "no", which is why the close command below must leave the window
    // visible.
    services.MessageBoxes = [&boxes](const platform::BoxRecord&) {
        ++boxes;
        return false;
    };
    AppState state;
    MainWindow window(state, std::move(services));
    window.setEnabled(true);
    // Puts in a new picture before every case, since the negative, grey and reduction commands
    // change the one they work on. The pixel 200, 10, 10 has unequal channels, so the grey check
    // fails until the command has run.
    const auto picture = [&state] {
        auto image = std::make_shared<Bitmap24>(40, 40);
        image->Row(0)[0] = 200; // one coloured pixel on black
        image->Row(0)[1] = 10;
        image->Row(0)[2] = 10;
        state.Image.Replace(image, ReferenceSize{640, 480});
    };
    // Compares with ReducedSize for the 40 x 40 picture rather than with fixed numbers, so the
    // rounding stays defined in one place.
    const auto reducedTo = [&state](Reduction reduction) {
        const ImageSize size = ReducedSize(40, 40, reduction);
        return state.Image.CapturedImage()->Width() == size.Width &&
               state.Image.CapturedImage()->Height() == size.Height;
    };
    // Each hint is only the start of the button's full hint, and must match a single button. Each
    // done() must be false before the click and true after it. For the negative, the first byte of
    // the second row, away from the coloured pixel, goes from 0 to 255.
    const struct {
        const char* hint;
        std::function<bool()> done;
    } cases[] = {
        {"Image négative", [&state] { return state.Image.CapturedImage()->Row(1)[0] == 255; }},
        {"Image noir et blanc",
         [&state] {
             // Grey means three equal channels; the last condition rules out a pixel that was
             // merely blacked out.
             const std::uint8_t* pixel = state.Image.CapturedImage()->Row(0);
             return pixel[0] == pixel[1] && pixel[1] == pixel[2] && pixel[0] != 0;
         }},
        {"Réduction à 75%", [&] { return reducedTo(Reduction::SeventyFive); }},
        {"Réduction à 66%", [&] { return reducedTo(Reduction::SixtySix); }},
        {"Réduction à 50%", [&] { return reducedTo(Reduction::Fifty); }},
        {"Enregistre l'image", [&saveDialogs] { return saveDialogs == 1; }},
        {"Créer un raccourci", [&launchers] { return launchers == 1; }},
        {"Aide sur l'estampor", [&helpPages] { return helpPages == 1; }},
        {"Cacher cette fenêtre", [&window] { return !window.isVisible(); }},
        {"Fermer l'estampor", [&boxes, &window] { return boxes == 1 && window.isVisible(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hint);
        // Cleared for every case, so a count of 1 can come only from this case's click.
        saveDialogs = launchers = helpPages = boxes = 0;
        picture();
        // Shown again every time: the hide command leaves the window hidden, and its own check
        // needs a visible window to start from.
        window.show();
        QToolButton* found = nullptr;
        for (QToolButton* button : window.findChildren<QToolButton*>()) {
            if (button->toolTip().startsWith(QString::fromUtf8(c.hint))) {
                // The search goes on after a match so that a second button with the same hint is
                // reported.
                EXPECT_EQ(found, nullptr) << "two buttons with this hint";
                found = button;
            }
        }
        ASSERT_NE(found, nullptr);
        // Without this check, a condition that already held would pass even if the click did
        // nothing.
        EXPECT_FALSE(c.done());
        QTest::mouseClick(found, Qt::LeftButton);
        EXPECT_TRUE(c.done());
    }
}

TEST_F(Toolbar, WindowSettings) {
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Estampor par Valmontin (V3.8 Multi-écrans)"));
    EXPECT_EQ(window_->size(), QSize(520, 318));
    EXPECT_EQ(window_->palette().color(QPalette::Window), QColor(Qt::yellow));
    const Qt::WindowFlags flags = window_->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_FALSE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    // The panel spans the full 520 pixels of the window. Its 65 rows hold both lines of buttons,
    // the second of which ends at 32 + 30 = 62.
    EXPECT_EQ(test::FindNamed(*window_, "ToolbarPanel")->geometry(), QRect(0, 0, 520, 65));
    EXPECT_EQ(window_->Preview()->cursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(window_->font().pixelSize(), 11);
}

// Clicks through both groups on one window, so each step starts from the state the previous one
// left. A button clicked twice in a row must stay down, as a lone checkable button would not.
TEST_F(Toolbar, GroupsAreExclusiveAndThePressedButtonStaysDown) {
    EXPECT_TRUE(test::FindButton(*window_, "ToScaleButton")->isChecked());
    EXPECT_TRUE(test::FindButton(*window_, "LandscapeButton")->isChecked());
    // The orientation group has only two buttons, so its second "other" is null and is skipped in
    // the loop.
    const struct {
        QToolButton* click;
        QToolButton* others[2];
    } steps[] = {
        {test::FindButton(*window_, "FullPageButton"),
         {test::FindButton(*window_, "ToScaleButton"), test::FindButton(*window_, "CustomSizeButton")}},
        {test::FindButton(*window_, "FullPageButton"),
         {test::FindButton(*window_, "ToScaleButton"),
          test::FindButton(*window_, "CustomSizeButton")}}, // clicked again: stays down
        {test::FindButton(*window_, "ToScaleButton"),
         {test::FindButton(*window_, "FullPageButton"), test::FindButton(*window_, "CustomSizeButton")}},
        {test::FindButton(*window_, "ToScaleButton"),
         {test::FindButton(*window_, "FullPageButton"), test::FindButton(*window_, "CustomSizeButton")}},
        {test::FindButton(*window_, "PortraitButton"),
         {test::FindButton(*window_, "LandscapeButton"), nullptr}},
        {test::FindButton(*window_, "PortraitButton"),
         {test::FindButton(*window_, "LandscapeButton"), nullptr}},
        {test::FindButton(*window_, "LandscapeButton"),
         {test::FindButton(*window_, "PortraitButton"), nullptr}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.click->objectName().toStdString());
        QTest::mouseClick(step.click, Qt::LeftButton);
        EXPECT_TRUE(step.click->isChecked());
        for (QToolButton* other : step.others) {
            if (other != nullptr) {
                EXPECT_FALSE(other->isChecked()) << other->objectName().toStdString();
            }
        }
    }
    // The orientation and the scale groups do not touch each other.
    EXPECT_TRUE(test::FindButton(*window_, "ToScaleButton")->isChecked());
    // ToScaleButton was last pressed in the fourth step and the three orientation clicks after it
    // must not have released it; LandscapeButton was pressed last.
    EXPECT_TRUE(test::FindButton(*window_, "LandscapeButton")->isChecked());
}

// The picture is half the reference size each way, so the two modes give clearly different scales:
// full page fits the picture itself to the preview, to scale fits the reference size and centres
// the picture.
TEST_F(Toolbar, ScaleButtonsRedrawThePreviewInTheirMode) {
    state_.Image.Replace(std::make_shared<Bitmap24>(512, 384), ReferenceSize{1024, 768});
    // 455 less the toolbar's 65 rows leaves 390 for the preview.
    window_->resize(520, 455); // a preview of 520 x 390
    // The window is not shown, and Qt holds back a hidden widget's resize event until it is, so
    // the layout is asked for directly.
    window_->PlaceToolbarAndPreview();
    // Full page: 520 / 512 equals 390 / 384, so the picture fills the preview with no offset. To
    // scale: 520 / 1024 = 0.5078125 draws it 260 x 195, leaving (520 - 260) / 2 = 130 at the side
    // and 195 / 2 = 97.5, cut to 97, above. ToScaleButton is down at the start, so full page comes
    // first to make both clicks a real change.
    const struct {
        QToolButton* button;
        double scale;
        int offsetX, offsetY;
    } steps[] = {
        {test::FindButton(*window_, "FullPageButton"), 520.0 / 512.0, 0, 0},
        {test::FindButton(*window_, "ToScaleButton"), 0.5078125, 130, 97},
    };
    for (const auto& step : steps) {
        // Set before each click, so that finding it false afterwards shows that this click dropped
        // the mark.
        window_->Preview()->MarkReady = true;
        QTest::mouseClick(step.button, Qt::LeftButton);
        EXPECT_FALSE(window_->Preview()->MarkReady);
        EXPECT_DOUBLE_EQ(window_->Preview()->PreviewScale, step.scale);
        EXPECT_EQ(window_->Preview()->PreviewOffsetX, step.offsetX);
        EXPECT_EQ(window_->Preview()->PreviewOffsetY, step.offsetY);
    }
}

TEST_F(Toolbar, ButtonPicturesHaveDevicePixelsForEveryScale) {
    for (QToolButton* button : window_->findChildren<QToolButton*>()) {
        // Buttons that show only text have no picture to measure.
        if (button->icon().isNull()) {
            continue;
        }
        SCOPED_TRACE(button->objectName().toStdString());
        const QSize logical = button->iconSize();
        for (qreal scale : {1.0, 2.0}) {
            // QIcon may return a pixmap smaller than asked for when it has no larger source, so
            // the exact size at scale 2 shows that real pixels exist for it.
            const QPixmap pixmap = button->icon().pixmap(logical, scale);
            EXPECT_EQ(pixmap.size(), (QSizeF(logical) * scale).toSize()) << "scale " << scale;
            // Not an empty picture: some opaque pixels.
            const QImage image = pixmap.toImage();
            int opaque = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    opaque += qAlpha(image.pixel(x, y)) > 200 ? 1 : 0;
                }
            }
            // The threshold grows with the area: more than 4 opaque pixels at scale 1, more than
            // 16 at scale 2.
            EXPECT_GT(opaque, 4 * scale * scale);
        }
    }
}

TEST_F(Toolbar, QuestionAnsweredNoKeepsTheWindow) {
    std::vector<platform::BoxRecord> boxes;
    onBox_ = [&](const platform::BoxRecord& box) {
        boxes.push_back(box);
        return false;
    };
    // Shown first, or the final visibility check could not tell a kept window from one that was
    // never open.
    window_->show();
    QTest::mouseClick(test::FindButton(*window_, "CloseButton"), Qt::LeftButton);
    // The hook refers to the local vector, which is gone before the fixture destroys the window,
    // so it is cleared while both still exist.
    onBox_ = {};
    // Stops here on any other count, since the next line reads the first box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Êtes vous sûr de vouloir fermer l'Estampor?"));
    EXPECT_TRUE(window_->isVisible());
}

} // namespace
} // namespace estampor
