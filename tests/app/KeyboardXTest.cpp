// The main window worked from the keyboard alone on a real X server: keys pressed through XTest
// (xdotool) reach the window as a user's would, and each command's effect is checked.
#include "app/MainWindow.h"
#include "app/Widgets.h"
#include "image/Bitmap24.h"
#include "image/ImageEdits.h"
#include "platform/Messages.h"
#include "platform/Services.h"
#include "settings/ConfigDialog.h"
#include "tests/settings/DialogDriver.h"
#include "tests/support/FindWidget.h"
#include "tests/support/XTools.h"

#include <QApplication>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace estampor {
namespace {

using test::WaitUntil;

// Every pixel differs from its neighbours, so a shifted or resized crop cannot pass for another.
std::shared_ptr<Bitmap24> Gradient(int w, int h) {
    // The first byte is the column modulo 256, so column 300 holds 44; the second is the row, and
    // the third stays between 101 and 200. Pixel (0, 0) starts with 0, which a negative turns into
    // 255: the Escape test waits for that value.
    auto picture = std::make_shared<Bitmap24>(w, h);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = picture->Row(y);
        for (int x = 0; x < w; ++x) {
            row[3 * x] = static_cast<std::uint8_t>(x);
            row[3 * x + 1] = static_cast<std::uint8_t>(y);
            // Never black, so that no pixel passes for the zone's outline.
            row[3 * x + 2] = static_cast<std::uint8_t>(200 - (x * 3 + y * 7) % 100);
        }
    }
    return picture;
}

// One pixel with unequal bytes is enough to answer false. A gradient fails at its first pixel (0,
// 0, 200), so a true result there means that the grey command has run.
bool IsGrey(const Bitmap24& picture) {
    for (int y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* row = picture.Row(y);
        for (int x = 0; x < picture.Width(); ++x) {
            if (row[3 * x] != row[3 * x + 1] || row[3 * x] != row[3 * x + 2]) {
                return false;
            }
        }
    }
    return true;
}

class KeyboardX : public ::testing::Test {
  protected:
    // A fatal assertion only leaves the function it stands in. The wrapper passes a failure in
    // StartWindow on to SetUp, and the test body is then not run.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartWindow(FakedServices(), false)); }

    // The system's services with what the tests watch faked: boxes, save dialog, browser and
    // clipboard.
    platform::Services FakedServices() {
        platform::Services services = platform::SystemServices();
        // Records the question and answers false at once, so no box blocks the event loop. The
        // Ctrl+Q case relies on this answer to find the window still visible.
        services.MessageBoxes = [this](const platform::BoxRecord& box) {
            boxes_.push_back(box);
            return false;
        };
        // The empty optional stands for a dialog closed without a choice, so the save command gets
        // no file name to write to.
        services.SaveDialog = [this](QWidget*, const platform::SaveDialogRequest& request) {
            saveTitles_.push_back(request.title);
            return std::optional<platform::SaveDialogChoice>();
        };
        services.Desktop.OpenUrl = [this](const QUrl& url) {
            opened_.push_back(url);
            return true;
        };
        // The clipboard is watched, not used: what would be published is recorded.
        services.Clipboard.Publish = [this](std::shared_ptr<const Bitmap24> picture) {
            // Keeps the pointer it was given and copies no pixels, which lets the Ctrl+C case
            // check that the very image on show was published.
            published_.push_back(std::move(picture));
        };
        // Keep, Release and Clear do nothing, so published_ tells of Publish calls alone.
        services.Clipboard.Keep = [](const Bitmap24&) {};
        services.Clipboard.Release = [] {};
        services.Clipboard.Clear = [] {};
        return services;
    }

    // Shows the window and ends its start-up show without hiding it. `trayIcon`: the icon (or,
    // where the services say there is no notification area, the notice) put in place first, as
    // the start does.
    void StartWindow(platform::Services services, bool trayIcon) {
        // The window works on the fixture's state_, through which the tests later see what its
        // commands did to the picture.
        window_ = std::make_unique<MainWindow>(state_, std::move(services));
        if (trayIcon) {
            window_->ShowTrayIcon();
        }
        window_->setEnabled(true);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get(), 20000));
        ASSERT_NO_FATAL_FAILURE(Activate());
        // The first activation starts the start-up show's end, which would hide the window
        // in the middle of a test.
        ASSERT_TRUE(WaitUntil([&] { return test::StartupShowTimer(*window_)->isActive(); }));
        // Stopped only once it is seen running: a stop before the activation had started it would
        // have no effect, and the timer would still fire later.
        test::StartupShowTimer(*window_)->stop();
        // The pointer rests away from the window: no hover look, no hint box.
        ASSERT_TRUE(test::XDo({"mousemove", "1", "1"}));
    }

    void TearDown() override {
        // The service callbacks write into the vectors declared after window_, which are destroyed
        // before it. Resetting the window here ends it while they still exist.
        window_.reset();
        QCoreApplication::processEvents();
    }

    // xdotool's keys go to the window that has the X focus, so the test must not press any until
    // this one is active. The show also brings back a window that a command has hidden.
    void Activate() {
        window_->show();
        window_->raise();
        window_->activateWindow();
        ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == window_.get(); }))
            << "the window never became active";
    }

    // The image takes the picture over and in-place edits write into it, so a test that needs the
    // original later passes a copy. Read the preview's offsets and scale after this call, since
    // they belong to the picture on show.
    void SetPicture(std::shared_ptr<Bitmap24> picture) {
        state_.Image.Replace(std::move(picture), ReferenceSize{1024, 768});
        window_->RepaintPreview();
    }

    // Presses keys on the X server, as xdotool names them, one after the other.
    static void Press(const QStringList& keys) {
        // Success means that the keys were sent, not that the window has handled them. Callers
        // therefore wait for an effect before they check anything. The 20 ms delay spaces the keys
        // of one call.
        QStringList words{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("20")};
        words += keys;
        ASSERT_TRUE(test::XDo(words)) << words.join(QLatin1Char(' ')).toStdString();
    }

    // Presses `key` and waits for the focus to leave the widget that held it.
    QWidget* PressAndFollowFocus(const QString& key) {
        // The old focus is noted before the key goes out, because the change comes later through
        // the event loop. If the focus never moves, the failure is recorded and the unmoved widget
        // returned, so the caller's own check on it fails too.
        QWidget* before = QApplication::focusWidget();
        Press({key});
        EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() != before; }))
            << key.toStdString() << " left the focus on "
            << (before ? before->objectName().toStdString() : std::string("nothing"));
        return QApplication::focusWidget();
    }

    // Declared before window_, and so destroyed after it: the window uses this state for as long
    // as it lives.
    AppState state_;
    std::unique_ptr<MainWindow> window_;
    std::vector<platform::BoxRecord> boxes_;
    std::vector<QString> saveTitles_;
    std::vector<QUrl> opened_;
    std::vector<std::shared_ptr<const Bitmap24>> published_;
};

TEST_F(KeyboardX, EveryShortcutRunsItsCommand) {
    const auto original = Gradient(400, 300);
    // Asks for the image at each call, since a reduction or a crop may put another object in its
    // place.
    const auto current = [this] { return state_.Image.CapturedImage(); };
    // The returned check runs long after this call has ended, so it holds its own copy of r; the
    // expected size comes from the same ReducedSize rule for a 400 x 300 original.
    const auto sizeIs = [&](Reduction r) {
        return [&, r] {
            const ImageSize want = ReducedSize(400, 300, r);
            return current()->Width() == want.Width && current()->Height() == want.Height;
        };
    };
    // A zone marked over the picture, as a finished mouse mark leaves it.
    const auto markZone = [this] {
        PreviewBox& box = *window_->Preview();
        box.MarkStart = QPoint(box.PreviewOffsetX + 20, box.PreviewOffsetY + 30);
        box.MarkEnd = QPoint(box.PreviewOffsetX + 120, box.PreviewOffsetY + 90);
        box.MarkReady = true;
    };
    bool configurationSeen = false;
    const struct {
        const char* keys;
        std::function<void()> prepare;
        std::function<bool()> done;
    } cases[] = {
        {"ctrl+i", {}, [&] { return current()->Row(10)[3 * 20] == 255 - original->Row(10)[3 * 20]; }},
        {"ctrl+g", {}, [&] { return IsGrey(*current()) && !(*current() == *original); }},
        {"ctrl+1", {}, sizeIs(Reduction::SeventyFive)},
        {"ctrl+2", {}, sizeIs(Reduction::SixtySix)},
        {"ctrl+3", {}, sizeIs(Reduction::Fifty)},
        {"ctrl+shift+x", markZone,
         [&] {
             const PreviewBox& box = *window_->Preview();
             const ImageZone want = MarkToImageZone(
                 box.PreviewOffsetX + 20, box.PreviewOffsetY + 30, box.PreviewOffsetX + 120,
                 box.PreviewOffsetY + 90, box.PreviewScale, box.PreviewOffsetX, box.PreviewOffsetY, 400, 300);
             // The last condition rules out a zone as wide as the picture, which could match an
             // image that was never cropped.
             return current()->Width() == want.Width() && current()->Height() == want.Height() &&
                    current()->Width() < 400;
         }},
        {"ctrl+p",
         {},
         [&] { return !boxes_.empty() && boxes_.back().text == QStringLiteral("Voulez-vous imprimer?"); }},
        {"ctrl+s",
         {},
         [&] {
             // The titles are not cleared between cases, so a size of one also shows that no
             // earlier shortcut opened the save dialog.
             return saveTitles_.size() == 1 && saveTitles_[0] == QStringLiteral("Enregistre l'image sous...");
         }},
        // The negative leaves the clipboard with what was published; the copy gives the negative.
        {"ctrl+c",
         [this] {
             window_->NegativeCommand();
             // Drops what the preparation and the earlier cases published, so that the single
             // entry expected afterwards can only come from Ctrl+C.
             published_.clear();
         },
         [&] { return published_.size() == 1 && published_[0] == current() && !(*current() == *original); }},
        {"F1",
         {},
         [&] {
             return opened_.size() == 1 && opened_[0].path() == QStringLiteral("/downloadestampor.html");
         }},
        {"ctrl+comma",
         [&] {
             // Set up before the key is pressed: the dialog is modal and has to be dealt with
             // while it is open. Rejecting it closes it, and the check then also asks that no
             // modal window is left.
             test::WhenModal<ConfigDialog>([&](ConfigDialog& dialog) {
                 configurationSeen = dialog.windowTitle() == QStringLiteral("Configuration");
                 dialog.reject();
             });
         },
         [&] { return configurationSeen && QApplication::activeModalWidget() == nullptr; }},
        {"ctrl+q",
         {},
         [&] {
             // The print question from the Ctrl+P case is still in boxes_, so an entry alone
             // proves nothing: the text of the latest one is compared.
             return !boxes_.empty() &&
                    boxes_.back().text == QStringLiteral("Êtes vous sûr de vouloir fermer l'Estampor?") &&
                    window_->isVisible();
         }},
        {"Escape", {}, [&] { return !window_->isVisible(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        ASSERT_NO_FATAL_FAILURE(Activate());
        // Each case edits its own copy. `original` must stay untouched, because the checks compare
        // against it.
        SetPicture(std::make_shared<Bitmap24>(*original));
        if (c.prepare) {
            c.prepare();
        }
        ASSERT_NO_FATAL_FAILURE(Press({QString::fromLatin1(c.keys)}));
        // A failed expectation does not end the loop, so one broken shortcut does not hide the
        // results of those after it.
        EXPECT_TRUE(WaitUntil(c.done));
    }
}

TEST_F(KeyboardX, EscapeWithoutANotificationAreaLeavesTheWindowAsItIs) {
    // The window from SetUp was made with a notification area available. It goes first, so that
    // only one window works on state_ and receives the keys.
    window_.reset();
    platform::Services services = FakedServices();
    services.TrayAvailable = [] { return false; };
    ASSERT_NO_FATAL_FAILURE(StartWindow(std::move(services), true));
    ASSERT_FALSE(window_->HasNotificationArea());
    SetPicture(Gradient(200, 100));
    // Keys arrive in order: once the negative has run, the Escape before it was handled.
    ASSERT_NO_FATAL_FAILURE(Press({QStringLiteral("Escape"), QStringLiteral("ctrl+i")}));
    ASSERT_TRUE(WaitUntil([&] { return state_.Image.CapturedImage()->Row(0)[0] == 255; }));
    EXPECT_TRUE(window_->isVisible());
    EXPECT_FALSE(window_->isMinimized());
}

// An exclusive group is one stop, as a group of radio buttons is: the arrows move within it.
TEST_F(KeyboardX, TabGoesThroughTheToolbarInReadingOrderThenThePreview) {
    // The first button stands again at the end, which proves that Tab wraps round from the
    // preview.
    const char* const order[] = {
        "PrinterSetupButton", "NegativeButton",        "GreyButton",     "PrintButton",
        "SaveButton",         "DesktopShortcutButton", "HelpButton",     "PrintPreviewButton",
        "HideButton",         "EnlargeButton",         "CloseButton",    "PortraitButton",
        "CropButton",         "CustomSizeButton",      "Reduce75Button", "Reduce66Button",
        "Reduce50Button",     "ConfigurationButton",   "PreviewArea",    "PrinterSetupButton"};
    // The preview is the last stop, so the first Tab from here must land on the first button.
    window_->Preview()->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(WaitUntil([&] { return window_->Preview()->hasFocus(); }));
    for (const char* name : order) {
        QWidget* focused = PressAndFollowFocus(QStringLiteral("Tab"));
        ASSERT_NE(focused, nullptr);
        ASSERT_EQ(focused->objectName().toStdString(), name);
    }
    // Goes on from the first button, where the loop above ended. Shift+Tab enters the size group
    // at CustomSizeButton and Right goes on to ToScaleButton; the next Shift+Tab leaves the whole
    // group for CropButton instead of stepping back through its members.
    const struct {
        const char* key;
        const char* focused;
    } back[] = {{"shift+Tab", "PreviewArea"},    {"shift+Tab", "ConfigurationButton"},
                {"shift+Tab", "Reduce50Button"}, {"shift+Tab", "Reduce66Button"},
                {"shift+Tab", "Reduce75Button"}, {"shift+Tab", "CustomSizeButton"},
                {"Right", "FullPageButton"},     {"Right", "ToScaleButton"},
                {"shift+Tab", "CropButton"},     {"shift+Tab", "PortraitButton"},
                {"Right", "LandscapeButton"}};
    for (const auto& step : back) {
        SCOPED_TRACE(step.key);
        QWidget* focused = PressAndFollowFocus(QString::fromLatin1(step.key));
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused->objectName().toStdString(), step.focused);
    }
}

TEST_F(KeyboardX, TheFocusShowsOnTheScreenOnButtonsAndOnThePreviewOnly) {
    SetPicture(Gradient(400, 300));
    test::FindButton(*window_, "PrintButton")->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(WaitUntil([&] { return test::FindButton(*window_, "PrintButton")->hasFocus(); }));
    // Taken while PrintButton has the focus, so it shows SaveButton in its plain state for the
    // comparison below.
    const QImage unfocused = test::GrabScreen();
    ASSERT_FALSE(unfocused.isNull());
    QWidget* focused = PressAndFollowFocus(QStringLiteral("Tab"));
    ASSERT_EQ(focused, test::FindButton(*window_, "SaveButton"));
    ASSERT_TRUE(WaitUntil([&] {
        const QImage shot = test::GrabScreen();
        // Counts the pixels that differ in the 25 x 30 area at the button's top left corner. The
        // screen is read anew at each try, since the repaint may come after the focus change, and
        // more than ten of the 750 must differ.
        int changed = 0;
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 25; ++x) {
                const QPoint p = test::ScreenPoint(test::FindButton(*window_, "SaveButton"), QPoint(x, y));
                changed += shot.pixel(p) != unfocused.pixel(p) ? 1 : 0;
            }
        }
        return changed > 10;
    })) << "the focused button looks as before";

    test::FindButton(*window_, "PrinterSetupButton")->setFocus(Qt::OtherFocusReason);
    focused = PressAndFollowFocus(QStringLiteral("shift+Tab"));
    ASSERT_EQ(focused, window_->Preview());
    // The frame is on the screen, not in the canvas that the mark and the crop use.
    PreviewBox* box = window_->Preview();
    // The middle of the left border, a point that the focus frame covers.
    const QPoint edge(0, box->height() / 2);
    // The mask drops the alpha byte, so that only the colours are compared: 0xFF112233 becomes
    // 0x112233.
    const QRgb highlight = box->palette().color(QPalette::Highlight).rgb() & 0xFFFFFF;
    ASSERT_TRUE(WaitUntil([&] {
        return (test::GrabScreen().pixel(test::ScreenPoint(box, edge)) & 0xFFFFFF) == highlight;
    })) << "no focus frame on the preview";
    // The canvas still holds its yellow where the screen shows the frame. The same yellow must
    // come back on the screen once the focus has gone.
    EXPECT_EQ(box->Canvas().pixel(edge) & 0xFFFFFF, 0xFFFF00u);
    // Gone with the focus.
    PressAndFollowFocus(QStringLiteral("Tab"));
    EXPECT_TRUE(WaitUntil(
        [&] { return (test::GrabScreen().pixel(test::ScreenPoint(box, edge)) & 0xFFFFFF) == 0xFFFF00u; }));
}

TEST_F(KeyboardX, SpaceAndReturnPressTheFocusedButton) {
    const auto original = Gradient(400, 300);
    const auto current = [this] { return state_.Image.CapturedImage(); };
    // The order matters for the checked buttons: FullPageButton is pressed first and must lose its
    // check when ToScaleButton is pressed after it. In the first case byte 7 of row 5 is the
    // second byte of column 2, which holds the row: 5 becomes 250.
    const struct {
        QToolButton* button;
        const char* key;
        std::function<bool()> done;
    } cases[] = {
        {test::FindButton(*window_, "NegativeButton"), "space",
         [&] { return current()->Row(5)[7] == 255 - original->Row(5)[7]; }},
        {test::FindButton(*window_, "GreyButton"), "Return", [&] { return IsGrey(*current()); }},
        {test::FindButton(*window_, "FullPageButton"), "space",
         [&] { return test::FindButton(*window_, "FullPageButton")->isChecked(); }},
        {test::FindButton(*window_, "ToScaleButton"), "KP_Enter",
         [&] { return test::FindButton(*window_, "ToScaleButton")->isChecked(); }},
        {test::FindButton(*window_, "Reduce50Button"), "Return", [&] { return current()->Width() == 200; }},
        {test::FindButton(*window_, "PortraitButton"), "Return",
         [&] { return test::FindButton(*window_, "PortraitButton")->isChecked(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button->objectName().toStdString() + " " + c.key);
        SetPicture(std::make_shared<Bitmap24>(*original));
        c.button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(WaitUntil([&] { return c.button->hasFocus(); }));
        // The result must not be there before the key, or the wait below would pass without any
        // effect of it.
        ASSERT_FALSE(c.done());
        ASSERT_NO_FATAL_FAILURE(Press({QString::fromLatin1(c.key)}));
        EXPECT_TRUE(WaitUntil(c.done));
    }
    // Checking one button of an exclusive group must clear the others, also when it is done from
    // the keyboard.
    EXPECT_FALSE(test::FindButton(*window_, "LandscapeButton")->isChecked());
    EXPECT_FALSE(test::FindButton(*window_, "FullPageButton")->isChecked());
}

struct ArrowStep {
    const char* keys;
    // How often the keys are pressed, all in one xdotool call; the corners are checked only after
    // the last press.
    int repeat;
    QPoint start; // the zone's corners after the keys, relative to where the zone began
    QPoint end;
};

TEST_F(KeyboardX, ArrowsMoveAndResizeTheZoneWithinThePicture) {
    SetPicture(Gradient(400, 300));
    window_->Preview()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(WaitUntil([&] { return window_->Preview()->hasFocus(); }));
    PreviewBox& box = *window_->Preview();
    // The picture's place in preview coordinates, the ones the marks use. The expected stops at
    // the edges below are computed from it.
    const QRect picture(box.PreviewOffsetX, box.PreviewOffsetY, qRound(400 * box.PreviewScale),
                        qRound(300 * box.PreviewScale));
    // The next key creates a zone only because there is none yet; with one in place it would move
    // it.
    ASSERT_FALSE(box.MarkReady);

    // The first arrow marks the middle half of the picture, without moving it.
    ASSERT_NO_FATAL_FAILURE(Press({QStringLiteral("Right")}));
    ASSERT_TRUE(WaitUntil([&] { return box.MarkReady; }));
    const QPoint start0 = box.MarkStart, end0 = box.MarkEnd;
    // The marks can lie on width + 1 positions, as the far edge counts too. For a picture 400 wide
    // on the preview, the integer divisions give 401 / 4 = 100 and 1203 / 4 = 300.
    EXPECT_EQ(start0,
              QPoint(picture.left() + (picture.width() + 1) / 4, picture.top() + (picture.height() + 1) / 4));
    EXPECT_EQ(end0, QPoint(picture.left() + (picture.width() + 1) * 3 / 4,
                           picture.top() + (picture.height() + 1) * 3 / 4));
    const QPoint size = end0 - start0;

    // The offsets add up from step to step and always count from the first zone. A plain arrow
    // moves both corners by 1, Shift makes it 10, and Ctrl moves the end corner alone. So three
    // Ctrl+Right take the end from 1 to 4, and two Left then bring the corners to -1 and 2. Each
    // step relies on the one before it.
    const ArrowStep steps[] = {
        {"Right", 1, {1, 0}, {1, 0}},
        {"shift+Down", 1, {1, 10}, {1, 10}},
        {"ctrl+Right", 3, {1, 10}, {4, 10}},
        {"ctrl+shift+Up", 1, {1, 10}, {4, 0}},
        {"Left", 2, {-1, 10}, {2, 0}},
        // Stopped by the picture's left and top edges, keeping the zone's size.
        {"shift+Left", 40, {picture.left() - start0.x(), 10}, {picture.left() - start0.x() + 3, 0}},
        {"shift+Up",
         40,
         {picture.left() - start0.x(), picture.top() - start0.y()},
         {picture.left() - start0.x() + 3, picture.top() - start0.y() - 10}},
        // Shrinking stops at the zone's other corner.
        {"ctrl+shift+Left",
         60,
         {picture.left() - start0.x(), picture.top() - start0.y()},
         {picture.left() - start0.x() - size.x(), picture.top() - start0.y() - 10}},
        // Growing stops at the picture's far edges, which the zone may reach.
        {"ctrl+shift+Down",
         60,
         {picture.left() - start0.x(), picture.top() - start0.y()},
         {picture.left() - start0.x() - size.x(), picture.top() + picture.height() - end0.y()}},
    };
    for (const ArrowStep& s : steps) {
        SCOPED_TRACE(s.keys);
        const QPoint wantStart = start0 + s.start, wantEnd = end0 + s.end;
        // Noted before the keys, to look afterwards for leftovers of the outline at the old
        // corner.
        const QPoint oldStart = box.MarkStart;
        QStringList keys;
        for (int i = 0; i < s.repeat; ++i) {
            keys << QString::fromLatin1(s.keys);
        }
        ASSERT_NO_FATAL_FAILURE(Press(keys));
        EXPECT_TRUE(WaitUntil([&] { return box.MarkStart == wantStart && box.MarkEnd == wantEnd; }))
            << "zone " << box.MarkStart.x() << "," << box.MarkStart.y() << " " << box.MarkEnd.x() << ","
            << box.MarkEnd.y() << ", wanted " << wantStart.x() << "," << wantStart.y() << " " << wantEnd.x()
            << "," << wantEnd.y();
        EXPECT_TRUE(box.MarkReady);
        EXPECT_FALSE(box.Marking);
        // A solid outline where the zone is, and none left where it was.
        const QImage& canvas = box.Canvas();
        // Black can only be the outline here, because the gradient has no black pixel.
        EXPECT_EQ(canvas.pixel(box.MarkStart) & 0xFFFFFF, 0u);
        const QRect zone(box.MarkStart, box.MarkEnd);
        // Inside the zone but not strictly inside means on its border. A resize leaves the start
        // corner where it was, so black is right there and the check for a leftover is skipped.
        const bool onOutline = zone.contains(oldStart) && !zone.contains(oldStart, true);
        if (!onOutline) {
            EXPECT_NE(canvas.pixel(oldStart) & 0xFFFFFF, 0u) << "the old outline stayed";
        }
    }
}

// The press that starts a mouse mark also gives the preview the focus; the mark must outlive
// that, and the keys then adjust it.
TEST_F(KeyboardX, AZoneMarkedWithTheMouseIsKeptWhenThePreviewTakesTheFocusAndTheKeysMoveIt) {
    SetPicture(Gradient(400, 300));
    // The focus starts on a button, so that the mouse press really moves it to the preview.
    test::FindButton(*window_, "PrintButton")->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(WaitUntil([&] { return test::FindButton(*window_, "PrintButton")->hasFocus(); }));
    PreviewBox& box = *window_->Preview();
    const QPoint start(box.PreviewOffsetX + 30, box.PreviewOffsetY + 20);
    const QPoint end(box.PreviewOffsetX + 120, box.PreviewOffsetY + 100);
    const QPoint from = test::ScreenPoint(&box, start), to = test::ScreenPoint(&box, end);
    // Press, drag and release go out in one xdotool call. Button 1 is held between the two moves,
    // which makes them a mark.
    ASSERT_TRUE(
        test::XDo({"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1",
                   "mousemove", QString::number(to.x()), QString::number(to.y()), "mouseup", "1"}));
    ASSERT_TRUE(WaitUntil([&] { return box.hasFocus() && box.MarkReady && !box.Marking; }));
    // Whatever the focus change asked to be drawn is drawn now.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(box.MarkReady);
    EXPECT_EQ(box.Canvas().pixel(start) & 0xFFFFFF, 0u);

    // Shift+Right moves both corners 10 to the right, then Ctrl+Down lowers the end corner by 1:
    // the start gains (10, 0) and the end (10, 1).
    ASSERT_NO_FATAL_FAILURE(Press({QStringLiteral("shift+Right"), QStringLiteral("ctrl+Down")}));
    ASSERT_TRUE(WaitUntil(
        [&] { return box.MarkStart == start + QPoint(10, 0) && box.MarkEnd == end + QPoint(10, 1); }));
    // Computed before the crop, while the scale and the offsets are still those of the 400 x 300
    // picture.
    const ImageZone want =
        MarkToImageZone(start.x() + 10, start.y(), end.x() + 10, end.y() + 1, box.PreviewScale,
                        box.PreviewOffsetX, box.PreviewOffsetY, 400, 300);
    ASSERT_NO_FATAL_FAILURE(Press({QStringLiteral("ctrl+shift+x")}));
    ASSERT_TRUE(WaitUntil([&] { return state_.Image.CapturedImage()->Width() < 400; }));
    EXPECT_EQ(state_.Image.CapturedImage()->Width(), want.Width());
    EXPECT_EQ(state_.Image.CapturedImage()->Height(), want.Height());
}

TEST_F(KeyboardX, AZoneCroppedWithTheKeyboardGivesTheMousesPicture) {
    const auto original = Gradient(640, 480);
    SetPicture(std::make_shared<Bitmap24>(*original));
    // From the first button, Shift+Tab wraps round to the preview.
    test::FindButton(*window_, "PrinterSetupButton")->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(WaitUntil([&] { return test::FindButton(*window_, "PrinterSetupButton")->hasFocus(); }));
    ASSERT_EQ(PressAndFollowFocus(QStringLiteral("shift+Tab")), window_->Preview());
    // The first Down only creates the zone. If no edge stops them, the others move the start
    // corner by (21, 10) and the end corner by (33, -2), a mix of moves and resizes in steps of 1
    // and 10.
    const QStringList keys = {"Down",       "shift+Right",      "shift+Right", "Right",      "Right",
                              "shift+Down", "ctrl+shift+Right", "ctrl+Right",  "ctrl+Right", "ctrl+shift+Up",
                              "ctrl+Up",    "ctrl+Up",          "Left"};
    ASSERT_NO_FATAL_FAILURE(Press(keys));
    PreviewBox& box = *window_->Preview();
    // This may hold before the last keys are handled. That does no harm, as keys arrive in order
    // and the Return below comes after them all.
    ASSERT_TRUE(WaitUntil([&] { return box.MarkReady && box.MarkStart.x() > 0; }));
    ASSERT_NO_FATAL_FAILURE(Press({QStringLiteral("Return")}));
    ASSERT_TRUE(WaitUntil([&] { return state_.Image.CapturedImage()->Width() < 640; }));
    // Read once the crop is seen, when all the arrows have been handled, so these are the corners
    // that were cropped. The mouse has to repeat them exactly.
    const QPoint start = box.MarkStart, end = box.MarkEnd;
    // Sharing the pointer keeps the first result alive when the original is put back for the
    // mouse.
    const std::shared_ptr<Bitmap24> byKeyboard = state_.Image.CapturedImage();
    // A zone that had collapsed to a few pixels would make the comparison at the end worthless.
    EXPECT_GT(byKeyboard->Width(), 100);
    EXPECT_GT(byKeyboard->Height(), 100);

    // The same zone with the mouse, kept with the crop button.
    SetPicture(std::make_shared<Bitmap24>(*original));
    // Computed with the original on show again, so the same preview points cover the same part of
    // the picture as they did for the keys.
    const QPoint from = test::ScreenPoint(window_->Preview(), start);
    const QPoint middle = test::ScreenPoint(window_->Preview(), (start + end) / 2);
    const QPoint to = test::ScreenPoint(window_->Preview(), end);
    ASSERT_TRUE(test::XDo({"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown",
                           "1", "mousemove", QString::number(middle.x()), QString::number(middle.y()),
                           "mousemove", QString::number(to.x()), QString::number(to.y()), "mouseup", "1"}));
    ASSERT_TRUE(WaitUntil([&] { return box.MarkReady && !box.Marking; }));
    // If the drag ended one pixel off, the two crops would differ for a reason that has nothing to
    // do with the keyboard, so the test stops here.
    ASSERT_EQ(box.MarkStart, start);
    ASSERT_EQ(box.MarkEnd, end);
    const QPoint crop = test::ScreenPoint(test::FindButton(*window_, "CropButton"),
                                          test::FindButton(*window_, "CropButton")->rect().center());
    ASSERT_TRUE(test::XDo({"mousemove", QString::number(crop.x()), QString::number(crop.y()), "click", "1"}));
    ASSERT_TRUE(WaitUntil([&] { return state_.Image.CapturedImage()->Width() < 640; }));
    // Compares sizes and pixels, not pointers: the two crops are separate objects.
    EXPECT_TRUE(*state_.Image.CapturedImage() == *byKeyboard);
}

} // namespace
} // namespace estampor
