// The main window on a real X server with a window manager: the resize and enlarge figures,
// marking by real mouse drags, the preview on the screen, hide and close.
#include "app/MainWindow.h"
#include "app/Widgets.h"
#include "image/Bitmap24.h"
#include "image/PreviewGeometry.h"
#include "platform/Messages.h"
#include "tests/support/FindWidget.h"
#include "tests/support/TestServices.h"
#include "tests/support/XTools.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QToolButton>
#include <QToolTip>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace estampor {
namespace {

using test::WaitUntil;

// One row holds the logical desktop size that selects it and the client sizes expected there, with
// the window's 65 pixel toolbar included in each height.
struct DesktopFigures {
    int desktopW, desktopH;
    // The preview keeps the desktop's proportions under the 65 pixel toolbar: at width 520 on 1024
    // by 768 it is 520 * 768 / 1024 = 390 high, so the client is 455.
    int heightFor520;
    // Client size after EnlargeCommand, by the same proportions: on 2560 by 1024 a height of 921
    // leaves 856 for the preview, and 856 * 2560 / 1024 = 2140 is the width.
    int enlargedW, enlargedH;
};

// Worked figures for the desktops the tests run on (at 200 %, the logical desktop counts).
const DesktopFigures kFigures[] = {
    {1024, 768, 455, 835, 691},
    {1280, 1024, 481, 1070, 921},
    {768, 1024, 758, 691, 986},
    {2560, 1024, 273, 2140, 921},
};

// Matches width and height exactly and returns a pointer into the static table. A desktop that is
// not listed gives null, which SetUp turns into a failure before a test body can use the pointer.
const DesktopFigures* FiguresForThisDesktop() {
    // The virtual geometry spans all the screens and is in logical pixels, as the table is.
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    for (const DesktopFigures& f : kFigures) {
        if (f.desktopW == desktop.width() && f.desktopH == desktop.height()) {
            return &f;
        }
    }
    return nullptr;
}

// A picture of four solid quadrants: red, green / blue, white.
std::shared_ptr<Bitmap24> Quadrants(int w, int h) {
    // A width or height of zero is allowed: the loops then write nothing and the caller gets an
    // empty bitmap.
    auto picture = std::make_shared<Bitmap24>(w, h);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = picture->Row(y);
        for (int x = 0; x < w; ++x) {
            // Integer division gives the odd column to the right half: at width 5, columns 0 and 1
            // are left and 2 to 4 are right. Rows split the same way.
            const bool right = x >= w / 2;
            const bool bottom = y >= h / 2;
            QColor c = !bottom ? (right ? QColor(0, 255, 0) : QColor(255, 0, 0))
                               : (right ? QColor(255, 255, 255) : QColor(0, 0, 255));
            // The bytes of a pixel lie in the order blue, green, red, so the colour must be taken
            // apart by hand here.
            row[3 * x] = static_cast<std::uint8_t>(c.blue());
            row[3 * x + 1] = static_cast<std::uint8_t>(c.green());
            row[3 * x + 2] = static_cast<std::uint8_t>(c.red());
        }
    }
    return picture;
}

// Compares the three channels separately and ignores alpha. With the default tolerance, red
// accepts a red value from 215 up and green and blue values up to 40, which leaves room for
// colours slightly changed by scaling.
bool Near(QRgb pixel, QColor want, int tolerance = 40) {
    return std::abs(qRed(pixel) - want.red()) <= tolerance &&
           std::abs(qGreen(pixel) - want.green()) <= tolerance &&
           std::abs(qBlue(pixel) - want.blue()) <= tolerance;
}

// Gives each test a shown, framed and painted window whose message boxes and settings writes end
// up in members instead of on the screen or on disk. Tests drive it with real X input and then
// wait, because the effects arrive later through the event loop.
class MainWindowX : public ::testing::Test {
  protected:
    void SetUp() override {
        figures_ = FiguresForThisDesktop();
        ASSERT_NE(figures_, nullptr) << "no figures for this desktop size";
        // The callback reads answer_ when a box is raised, not when the services are built, so a
        // test sets answer_ before the click that leads to the question.
        platform::Services services = test::ServicesWithBoxes([this](const platform::BoxRecord& box) {
            boxes_.push_back(box);
            return answer_;
        });
        // The settings a close writes: the orientation each time.
        services.SettingsFile.Write = [this](const QString&, const SettingsRecord&, bool landscape) {
            savedLandscape_.push_back(landscape);
        };
        // The window works on state_ by reference and tests change state_ behind it, so state_ has
        // to live at least as long as the window.
        window_ = std::make_unique<MainWindow>(state_, std::move(services));
        window_->setEnabled(true);
        window_->show();
        // A fatal failure in SetUp skips the test body, but TearDown still runs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get(), 20000));
        // Framed by the window manager and the resize rule applied.
        ASSERT_TRUE(WaitUntil([this] {
            // A frame corner different from the client corner shows that the window manager has
            // put its border round the window. Testing the height alone could pass before that,
            // and later screen positions would then shift.
            const test::XGeometry g = test::XWindowGeometry(window_->winId());
            return g.ok && g.frameTopLeft != g.client.topLeft() && window_->height() == RuleHeight();
        })) << "window "
            << window_->width() << "x" << window_->height();
        // Tests read the canvas and the screen straight away, so at least one paint must have
        // happened first.
        ASSERT_TRUE(WaitUntil([this] { return window_->Preview()->PaintCount() > 0; }));
    }

    void TearDown() override {
        // The pointer is still null when SetUp stopped at the missing desktop figures.
        if (window_) {
            window_->hide();
            window_.reset();
        }
        // Delivers what hiding and destroying the window left in the queue, so that it does not
        // run during the next test.
        QCoreApplication::processEvents();
    }

    // Works from the window's present width, so the expected height moves with a resize: width 520
    // on 1024 by 768 gives 455. Wait conditions call it afresh on each try for that reason.
    int RuleHeight() const {
        const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
        return ResizedClientHeight(window_->width(), 65, desktop.width(), desktop.height());
    }

    qreal Dpr() const { return window_->devicePixelRatioF(); }

    // Waits for the X server to report the client size (device pixels).
    bool XClientSizeIs(QSize logical) {
        // X counts device pixels while Qt's sizes are logical: 520 by 455 at a ratio of 2 must be
        // reported as 1040 by 910.
        const QSize device = (QSizeF(logical) * Dpr()).toSize();
        return WaitUntil([&] { return test::XWindowGeometry(window_->winId()).client.size() == device; });
    }

    // Takes over the caller's share of the picture and repaints at once, so the preview's scale,
    // offsets and canvas can be read when it returns. The reference size is what the picture is
    // measured against when shown to scale.
    void SetPicture(std::shared_ptr<Bitmap24> picture, double refW, double refH) {
        state_.Image.Replace(std::move(picture), ReferenceSize{refW, refH});
        window_->RepaintPreview();
    }

    // One drag with a mouse button through the given preview points; the release is at the last one.
    void Drag(int button, const std::vector<QPoint>& points) {
        // Press, moves and release go out as one command, so no other step of the test can fall
        // between them. The path must hold at least one point, since front() is read
        // unconditionally.
        QStringList words;
        const QPoint first = test::ScreenPoint(window_->Preview(), points.front());
        words << "mousemove" << QString::number(first.x()) << QString::number(first.y()) << "mousedown"
              << QString::number(button);
        // Starts at the second point because the press has already used the first. A path of one
        // point therefore becomes a press and a release on the same spot.
        for (size_t i = 1; i < points.size(); ++i) {
            const QPoint p = test::ScreenPoint(window_->Preview(), points[i]);
            words << "mousemove" << QString::number(p.x()) << QString::number(p.y());
        }
        words << "mouseup" << QString::number(button);
        // A failed ASSERT here leaves only this helper, not the calling test. The callers notice a
        // drag that did not arrive by waiting for MarkReady afterwards.
        ASSERT_TRUE(test::XDo(words));
    }

    void ClickButton(QToolButton* button) {
        const QPoint p = test::ScreenPoint(button, button->rect().center());
        ASSERT_TRUE(test::XDo({"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"}));
    }

    // The canvas pixel under a preview point.
    QRgb CanvasAt(QPoint logical) {
        // The canvas is stored in device pixels: at a ratio of 2 the preview point (10, 20) is
        // read at (20, 40). The point must lie inside the preview, as there is no clamping.
        const QImage& canvas = window_->Preview()->Canvas();
        return canvas.pixel((QPointF(logical) * canvas.devicePixelRatioF()).toPoint());
    }

    const DesktopFigures* figures_ = nullptr;
    // Declared before window_, so it is also destroyed after it should TearDown not have released
    // the window.
    AppState state_;
    std::unique_ptr<MainWindow> window_;
    std::vector<platform::BoxRecord> boxes_;
    // The answer given to a question box; false refuses, which is the start value so that a test
    // has to ask for a yes.
    bool answer_ = false;
    // One entry per settings write, so its length tells how often the settings were written and
    // its values tell with which orientation.
    std::vector<bool> savedLandscape_;
};

TEST_F(MainWindowX, ClientHeightFollowsTheDesktopAtStart) {
    EXPECT_EQ(window_->width(), 520);
    EXPECT_EQ(window_->height(), figures_->heightFor520);
    EXPECT_TRUE(XClientSizeIs(QSize(520, figures_->heightFor520)));
    // The preview begins under the toolbar and takes all the rest: on 1024 by 768 that is 455 - 65
    // = 390 rows.
    EXPECT_EQ(window_->Preview()->geometry(), QRect(0, 65, 520, figures_->heightFor520 - 65));
    // The right-hand panel stays at the right edge.
    EXPECT_EQ(test::FindNamed(*window_, "WindowButtonsPanel")->geometry(), QRect(520 - 92, 0, 92, 65));
}

TEST_F(MainWindowX, EnlargeGivesTheFiguresAtTheOrigin) {
    window_->EnlargeCommand();
    // The new size takes effect through the window manager, so both dimensions are awaited
    // together; a half-applied size does not count.
    ASSERT_TRUE(WaitUntil([&] {
        return window_->width() == figures_->enlargedW && window_->height() == figures_->enlargedH;
    })) << window_->width()
        << "x" << window_->height();
    EXPECT_TRUE(XClientSizeIs(QSize(figures_->enlargedW, figures_->enlargedH)));
    const QPoint origin = QGuiApplication::primaryScreen()->geometry().topLeft();
    // The frame, not the client area, must sit at the corner. The origin is logical and is
    // multiplied by the ratio because X reports device pixels.
    EXPECT_TRUE(WaitUntil([&] {
        return test::XWindowGeometry(window_->winId()).frameTopLeft == origin * Dpr();
    })) << "frame at "
        << test::XWindowGeometry(window_->winId()).frameTopLeft.x() << ","
        << test::XWindowGeometry(window_->winId()).frameTopLeft.y();
    EXPECT_EQ(test::FindNamed(*window_, "WindowButtonsPanel")->geometry(),
              QRect(figures_->enlargedW - 92, 0, 92, 65));
    EXPECT_EQ(window_->Preview()->geometry(), QRect(0, 65, figures_->enlargedW, figures_->enlargedH - 65));
}

TEST_F(MainWindowX, AHeightSetFromOutsideSnapsBackToTheRule) {
    // The window manager resizing the window, as a user dragging its border would.
    const struct { int w, h; } requests[] = {{600, 300}, {700, 900}, {450, 450}};
    // The width asked for is kept and the height is replaced. On 1024 by 768, 600 by 300 must grow
    // to 450 + 65 = 515, while 700 by 900 must shrink to 525 + 65 = 590.
    for (const auto& r : requests) {
        // The command speaks to the X server and so needs device pixels, while the checks below
        // use the logical request.
        const int device_w = qRound(r.w * Dpr());
        ASSERT_TRUE(test::XDo({"windowsize", QString::number(window_->winId()), QString::number(device_w),
                               QString::number(qRound(r.h * Dpr()))}));
        const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
        const int want = ResizedClientHeight(r.w, 65, desktop.width(), desktop.height());
        EXPECT_TRUE(WaitUntil([&] { return window_->width() == r.w && window_->height() == want; }))
            << r.w << "x" << r.h << " gave " << window_->width() << "x" << window_->height();
        // Checked as well as Qt's own size, because the toolkit could hold the right height while
        // the X window still has the requested one.
        EXPECT_TRUE(XClientSizeIs(QSize(r.w, want)));
    }
}

TEST_F(MainWindowX, TheWholeFramedWindowKeepsTheMinimumSize) {
    // The minimum counts the frame, which the toolkit learns from the window manager.
    ASSERT_TRUE(WaitUntil([&] { return !window_->windowHandle()->frameMargins().isNull(); }));
    // Lays out again now that the margins are known; a layout made before that would have counted
    // the frame as nothing.
    window_->LayOutContents();
    // Far below the minimum in both directions, so the size that results comes from the limit and
    // not from the request.
    ASSERT_TRUE(test::XDo({"windowsize", QString::number(window_->winId()), "50", "50"}));
    // Leaving the start width of 520 shows that the request has begun to take effect; without this
    // the height test below could pass on the old size.
    ASSERT_TRUE(WaitUntil([&] { return window_->width() < 520; }));
    // Either height is right. On a very wide desktop the rule falls under the minimum: at 2560 by
    // 1024 a client 330 wide would be only 132 + 65 = 197 high.
    ASSERT_TRUE(WaitUntil(
        [&] { return window_->height() == RuleHeight() || window_->height() == window_->minimumHeight(); }));
    // The window manager's answer to the resize comes as a configure event: wait for the frame
    // to reach the minimum it allows.
    WaitUntil([&] {
        const QRect f = window_->windowHandle()->frameGeometry();
        return f.width() <= 334 + 2 && f.width() >= 334 && f.height() >= 229;
    });
    // The wait above has no assertion of its own: if it runs out, the three checks on this frame
    // report how far the window was off.
    const QRect frame = window_->windowHandle()->frameGeometry();
    EXPECT_GE(frame.width(), 334);
    EXPECT_GE(frame.height(), 229);
    EXPECT_LE(frame.width(), 334 + 2) << "narrowest window should be close to the minimum";
}

struct DragCase {
    const char* name;
    // The X button number: 1 is left, 2 is middle and 3 is right.
    int button;
    // Points as fractions of the preview's size; beyond 0..1 lies outside the preview.
    std::vector<QPointF> path;
};

TEST_F(MainWindowX, MarkingByDragWithEveryButtonFromEveryCorner) {
    const DragCase cases[] = {
        {"left from top-left", 1, {{0.05, 0.05}, {0.5, 0.4}, {0.8, 0.9}}},
        {"right from bottom-right", 3, {{0.95, 0.95}, {0.6, 0.6}, {0.2, 0.1}}},
        {"middle from top-right past the left and top edges", 2, {{0.9, 0.1}, {0.3, 0.05}, {-0.08, -0.1}}},
        {"left from bottom-left past the right and bottom edges", 1, {{0.05, 0.9}, {0.5, 0.95}, {1.06, 1.1}}},
        {"right press and release without moving", 3, {{0.5, 0.5}}},
        {"middle from centre back to the start", 2, {{0.4, 0.4}, {0.7, 0.7}, {0.4, 0.4}}},
    };
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QSize box = window_->Preview()->size();
        std::vector<QPoint> points;
        for (const QPointF& f : c.path) {
            // Fractions let one path fit every desktop's preview. In a 520 by 390 preview, (0.8,
            // 0.9) becomes (416, 351) and (-0.08, -0.1) becomes (-42, -39), which is outside.
            points.emplace_back(qRound(f.x() * box.width()), qRound(f.y() * box.height()));
        }
        // Clears the result of the previous case; otherwise the wait below would succeed at once
        // on the old mark.
        window_->Preview()->MarkReady = false;
        // A position no case uses, so a start point that was never set cannot match by chance.
        window_->Preview()->MarkStart = QPoint(-1000, -1000);
        Drag(c.button, points);
        // MarkReady alone is not enough: Marking must also have ended, which shows that the
        // release has been handled.
        ASSERT_TRUE(WaitUntil([&] { return window_->Preview()->MarkReady && !window_->Preview()->Marking; }));
        // At 200 % a logical point may land on either device pixel of its pair.
        const int slack = Dpr() > 1 ? 1 : 0;
        EXPECT_NEAR(window_->Preview()->MarkStart.x(), points.front().x(), slack);
        EXPECT_NEAR(window_->Preview()->MarkStart.y(), points.front().y(), slack);
        // The end is compared with the raw last point, so a drag that leaves the preview must keep
        // its outside coordinates, negative ones included, and not be cut to the edge.
        EXPECT_NEAR(window_->Preview()->MarkEnd.x(), points.back().x(), slack);
        EXPECT_NEAR(window_->Preview()->MarkEnd.y(), points.back().y(), slack);
        // The finished outline is solid black on the preview.
        EXPECT_EQ(CanvasAt(window_->Preview()->MarkStart) & 0xFFFFFF, 0u);
    }
}

TEST_F(MainWindowX, AResizeOrAModeSwitchClearsTheMark) {
    SetPicture(Quadrants(640, 480), 1280, 960);
    const struct {
        const char* name;
        // The order of the actions matters: the first needs the to-scale button still down, the
        // third needs the full-page button down from the second, and the button checks after the
        // loop rely on to-scale being chosen last.
        std::function<void()> action;
    } actions[] = {
        {"click on the to-scale button, already down",
         [this] { ClickButton(test::FindButton(*window_, "ToScaleButton")); }},
        {"click on the full-page button",
         [this] { ClickButton(test::FindButton(*window_, "FullPageButton")); }},
        {"click on the to-scale button",
         [this] { ClickButton(test::FindButton(*window_, "ToScaleButton")); }},
        {"resize by the window manager",
         [this] {
             ASSERT_TRUE(
                 test::XDo({"windowsize", QString::number(window_->winId()),
                            QString::number(qRound(560 * Dpr())), QString::number(qRound(400 * Dpr()))}));
         }},
    };
    for (const auto& a : actions) {
        SCOPED_TRACE(a.name);
        // Read again for each action, so the drag follows the current size. In a 520 by 390
        // preview it runs from (130, 97) to (390, 292).
        const QSize box = window_->Preview()->size();
        const QPoint from(box.width() / 4, box.height() / 4);
        const QPoint to(box.width() * 3 / 4, box.height() * 3 / 4);
        Drag(1, {from, QPoint(box.width() / 2, box.height() / 2), to});
        ASSERT_TRUE(WaitUntil([&] { return window_->Preview()->MarkReady && !window_->Preview()->Marking; }));
        // Proves that the outline is there before the action; without it the later check for its
        // absence would mean little.
        ASSERT_EQ(CanvasAt(window_->Preview()->MarkStart) & 0xFFFFFF, 0u);
        // Copied before the action, because the check afterwards must look at the old place
        // whatever has happened to the mark fields by then.
        const QPoint markedAt = window_->Preview()->MarkStart;
        a.action();
        EXPECT_TRUE(WaitUntil([&] { return !window_->Preview()->MarkReady; }));
        // None of the four picture colours is black and neither is the yellow margin, so a black
        // pixel here can only be a leftover of the outline.
        EXPECT_NE(CanvasAt(markedAt) & 0xFFFFFF, 0u) << "outline still on the preview";
    }
    EXPECT_TRUE(test::FindButton(*window_, "ToScaleButton")->isChecked());
    EXPECT_FALSE(test::FindButton(*window_, "FullPageButton")->isChecked());
}

TEST_F(MainWindowX, AnInvertedOutlineDrawnTwiceRestoresThePixels) {
    // Solid, differing colours make an inverted pixel easy to tell from its neighbours.
    SetPicture(Quadrants(300, 200), 640, 480);
    test::FindButton(*window_, "FullPageButton")->setChecked(true);
    window_->RepaintPreview();
    // A deep copy, so drawing on the canvas afterwards cannot change the image it is compared
    // with.
    const QImage before = window_->Preview()->Canvas().copy();
    const QSize box = window_->Preview()->size();
    // The corners come in either order and may lie outside the preview; the second entry repeats
    // the first with its ends swapped.
    const std::pair<QPoint, QPoint> outlines[] = {
        {{10, 10}, {200, 150}},
        {{200, 150}, {10, 10}},
        {{-50, -40}, {box.width() / 2, box.height() + 70}}, // only the right side shows
        {{box.width() - 5, 20}, {box.width() + 50, -30}},   // clipped on three sides
        {{40, 40}, {40, 40}},                               // a single point
        {{30, 60}, {300, 60}},                              // a flat line
    };
    for (const auto& [a, b] : outlines) {
        SCOPED_TRACE(::testing::Message() << a.x() << "," << a.y() << " " << b.x() << "," << b.y());
        window_->DrawMarkRectangle(a, b, MainWindow::PenMode::NotXor);
        const QImage once = window_->Preview()->Canvas().copy();
        int changed = 0;
        for (int y = 0; y < once.height(); ++y) {
            for (int x = 0; x < once.width(); ++x) {
                // Pixels the outline did not touch are left out of the inversion check. A touched
                // one must be its complement: red FF0000 turns into 00FFFF.
                if (once.pixel(x, y) != before.pixel(x, y)) {
                    ++changed;
                    // Inverted, not painted over.
                    ASSERT_EQ(once.pixel(x, y) & 0xFFFFFF, ~before.pixel(x, y) & 0xFFFFFF);
                }
            }
        }
        // Even the single point and the outlines that are mostly clipped must leave a visible
        // pixel. Without this a drawing that does nothing would pass the restore check.
        EXPECT_GT(changed, 0);
        window_->DrawMarkRectangle(a, b, MainWindow::PenMode::NotXor);
        // The whole canvas is compared, so a corner inverted twice within one pass, or a pixel
        // missed by the second, would show up.
        EXPECT_EQ(window_->Preview()->Canvas(), before);
    }
}

TEST_F(MainWindowX, ScreenShowsToolbarPictureAndYellowMargins) {
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    const struct {
        const char* name;
        bool toScale;
        int w, h;
    } cases[] = {
        {"half-size picture to scale", true, desktop.width() / 2, desktop.height() / 2},
        {"wide picture fitted", false, 800, 150},
        {"tall picture fitted", false, 120, 900},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (c.toScale ? test::FindButton(*window_, "ToScaleButton")
                   : test::FindButton(*window_, "FullPageButton"))
            ->setChecked(true);
        // The whole desktop is the reference, so the first case is a picture covering half of it
        // in each direction.
        SetPicture(Quadrants(c.w, c.h), desktop.width(), desktop.height());
        const int x0 = window_->Preview()->PreviewOffsetX, y0 = window_->Preview()->PreviewOffsetY;
        // The drawn size comes from the scale the repaint has just recorded: a scale of 0.5 would
        // show 800 by 150 as 400 by 75.
        const int w = qRound(c.w * window_->Preview()->PreviewScale),
                  h = qRound(c.h * window_->Preview()->PreviewScale);
        // Too small a picture would put the corner probes, which sit a pixel or so inside the
        // edges, into the wrong quadrant.
        ASSERT_GT(w, 8);
        ASSERT_GT(h, 8);
        const PreviewBox* box = window_->Preview();
        // The picture's four corners on the screen say that this drawing has reached it.
        const QImage screen = test::ScreenWhen([&](const QImage& s) {
            // Tests a candidate grab with the default tolerance; all four corners must agree, so a
            // picture left from the previous case or half drawn is rejected.
            auto corner = [&](int x, int y, QColor colour) {
                return Near(s.pixel(test::ScreenPoint(box, QPoint(x, y))), colour);
            };
            return corner(x0 + 1, y0 + 1, Qt::red) && corner(x0 + w - 2, y0 + 1, Qt::green) &&
                   corner(x0 + 1, y0 + h - 2, Qt::blue) && corner(x0 + w - 2, y0 + h - 2, Qt::white);
        });
        // A null image means that no grab ever showed the four corners; reading pixels from it
        // would be pointless.
        ASSERT_FALSE(screen.isNull());
        // Later probes all read this one grab, so they describe the same moment.
        auto at = [&](const QWidget* widget, int x, int y) {
            return screen.pixel(test::ScreenPoint(widget, QPoint(x, y)));
        };
        // Corners of the picture.
        EXPECT_TRUE(Near(at(box, x0 + 1, y0 + 1), Qt::red));
        EXPECT_TRUE(Near(at(box, x0 + w - 2, y0 + 1), Qt::green));
        EXPECT_TRUE(Near(at(box, x0 + 1, y0 + h - 2), Qt::blue));
        EXPECT_TRUE(Near(at(box, x0 + w - 2, y0 + h - 2), Qt::white));
        // Just outside the rectangle: yellow wherever there is room.
        if (x0 > 0) {
            EXPECT_EQ(at(box, x0 - 1, y0 + h / 4) & 0xFFFFFF, 0xFFFF00u);
            EXPECT_EQ(at(box, 0, y0 + h / 4) & 0xFFFFFF, 0xFFFF00u);
        }
        if (x0 + w < box->width()) {
            // The picture covers columns x0 to x0 + w - 1, so x0 + w is the first one outside it.
            // The same count applies to the rows below.
            EXPECT_EQ(at(box, x0 + w, y0 + h / 4) & 0xFFFFFF, 0xFFFF00u);
        }
        if (y0 > 0) {
            EXPECT_EQ(at(box, x0 + w / 4, y0 - 1) & 0xFFFFFF, 0xFFFF00u);
        }
        if (y0 + h < box->height()) {
            EXPECT_EQ(at(box, x0 + w / 4, y0 + h) & 0xFFFFFF, 0xFFFF00u);
        }
        // The toolbar: yellow at its top, red at its bottom, between the buttons and the right panel.
        const QRgb top = at(test::FindNamed(*window_, "ToolbarPanel"), 262, 1),
                   bottom = at(test::FindNamed(*window_, "ToolbarPanel"), 262, 63);
        // Yellow has both red and green high; further down green must fall below 60 while red
        // stays above 200.
        EXPECT_GT(qRed(top), 200);
        EXPECT_GT(qGreen(top), 200);
        EXPECT_GT(qRed(bottom), 200);
        EXPECT_LT(qGreen(bottom), 60);
        // A button picture is drawn: dark pixels inside the print button.
        int dark = 0;
        // The range covers 21 by 26 = 546 points and leaves out the button's outermost rows and
        // columns on the top and left, where a border could add dark pixels.
        for (int y = 2; y < 28; ++y) {
            for (int x = 2; x < 23; ++x) {
                dark += qGray(at(test::FindButton(*window_, "PrintButton"), x, y)) < 80 ? 1 : 0;
            }
        }
        EXPECT_GT(dark, 10);
    }
}

TEST_F(MainWindowX, WithoutAPictureTheCaptionAndThreeLinesShow) {
    // state_ is new in each test and nothing has been put into it, so this repaint takes the path
    // for no picture.
    window_->RepaintPreview();
    QFont font;
    // The test measures with its own font object, so family, size and weight must agree with what
    // the preview draws; otherwise the line bands computed from H would miss the text.
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    font.setPixelSize(16);
    font.setBold(true);
    const int H = QFontMetrics(font).height();
    const PreviewBox* box = window_->Preview();
    // Counts text-coloured points in a half-open area: x1 and y1 are not included. A yellow or
    // white point fails because its red is high.
    auto blueOn = [&](const QImage& image, int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const QRgb p = image.pixel(test::ScreenPoint(box, QPoint(x, y)));
                n += (qBlue(p) > 150 && qRed(p) < 100 && qGreen(p) < 100) ? 1 : 0;
            }
        }
        return n;
    };
    const int width = box->width();
    // The fourth line on the screen says that the drawing has reached it.
    const QImage screen =
        test::ScreenWhen([&](const QImage& s) { return blueOn(s, 10, width, 3 * H + 1, 4 * H + 1) > 40; });
    ASSERT_FALSE(screen.isNull());
    auto blueIn = [&](int x0, int x1, int y0, int y1) { return blueOn(screen, x0, x1, y0, y1); };
    for (int line = 0; line < 4; ++line) {
        // Line n occupies rows n * H + 1 up to, but not including, (n + 1) * H + 1. With H = 18
        // the fourth line would be rows 55 to 72.
        EXPECT_GT(blueIn(10, width, line * H + 1, (line + 1) * H + 1), 40) << "line " << line;
    }
    EXPECT_EQ(blueIn(0, 10, 0, 4 * H + 1), 0) << "text starts at x = 10";
    EXPECT_EQ(blueIn(0, width, 4 * H + 2, box->height()), 0) << "nothing below the fourth line";
    // The first line is the caption: it is the longest of the four at this size.
    auto extent = [&](int line) {
        // The result is the last column holding text, found by testing strips one pixel wide; a
        // line without text would give 0.
        int right = 0;
        for (int x = 10; x < width; ++x) {
            if (blueIn(x, x + 1, line * H + 1, (line + 1) * H + 1) > 0) {
                right = x;
            }
        }
        return right;
    };
    EXPECT_GT(extent(0), extent(1));
    EXPECT_GT(extent(1), extent(3));
}

TEST_F(MainWindowX, RepaintOfAHiddenWindowStillRecordsTheGeometryAndClearsTheMark) {
    window_->hide();
    ASSERT_TRUE(WaitUntil([&] { return !window_->isVisible(); }));
    // Set by hand, since no mouse drag can reach a hidden window.
    window_->Preview()->MarkReady = true;
    test::FindButton(*window_, "FullPageButton")->setChecked(true);
    SetPicture(Quadrants(1040, 625), 1024, 768);
    // Checked without waiting: SetPicture repaints directly, and a hidden window would get no
    // paint event to do it later.
    EXPECT_FALSE(window_->Preview()->MarkReady);
    // The false argument stands for fitted and must agree with the full-page button chosen above.
    // With equal inputs the recorded values must match exactly, not just roughly.
    const PreviewGeometry want = ComputePreviewGeometry(
        window_->Preview()->width(), window_->Preview()->height(), 1040, 625, false, 1024, 768);
    EXPECT_DOUBLE_EQ(window_->Preview()->PreviewScale, want.Scale);
    EXPECT_EQ(window_->Preview()->PreviewOffsetX, want.OffsetX);
    EXPECT_EQ(window_->Preview()->PreviewOffsetY, want.OffsetY);
}

TEST_F(MainWindowX, APictureOfNoSizeDrawsTheBackgroundOnly) {
    // Either dimension may be zero alone or both together, and a scale computed by dividing by one
    // of them would have no usable value.
    const QSize sizes[] = {{0, 100}, {100, 0}, {0, 0}};
    for (bool toScale : {false, true}) {
        for (const QSize& s : sizes) {
            SCOPED_TRACE(::testing::Message()
                         << s.width() << "x" << s.height() << (toScale ? " to scale" : " fitted"));
            (toScale ? test::FindButton(*window_, "ToScaleButton")
                     : test::FindButton(*window_, "FullPageButton"))
                ->setChecked(true);
            // Set again for each size, so every pass shows that its own repaint clears the mark
            // even when there is nothing to draw.
            window_->Preview()->MarkReady = true;
            SetPicture(std::make_shared<Bitmap24>(s.width(), s.height()), 1024, 768);
            EXPECT_FALSE(window_->Preview()->MarkReady);
            const QImage& canvas = window_->Preview()->Canvas();
            // Yellow in the middle as well as in the corner shows that no picture pixel was put on
            // the canvas.
            EXPECT_EQ(canvas.pixel(canvas.width() / 2, canvas.height() / 2) & 0xFFFFFF, 0xFFFF00u);
            EXPECT_EQ(canvas.pixel(0, 0) & 0xFFFFFF, 0xFFFF00u);
        }
    }
}

TEST_F(MainWindowX, HideKeepsThePicture) {
    const auto picture = Quadrants(400, 300);
    SetPicture(picture, 1024, 768);
    ClickButton(test::FindButton(*window_, "HideButton"));
    ASSERT_TRUE(WaitUntil([&] { return !window_->isVisible(); }));
    EXPECT_TRUE(state_.Image.HasImage());
    // Compares the shared pointers, so the state must still hold the very same bitmap; an equal
    // copy would fail.
    EXPECT_EQ(state_.Image.CapturedImage(), picture);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get(), 20000));
    ASSERT_TRUE(WaitUntil([&] { return window_->Preview()->PaintCount() > 0; }));
    // One pixel inside the picture's top-left corner, where the red quadrant begins.
    const QPoint corner(window_->Preview()->PreviewOffsetX + 1, window_->Preview()->PreviewOffsetY + 1);
    EXPECT_TRUE(Near(CanvasAt(corner), Qt::red));
}

TEST_F(MainWindowX, WithoutANotificationAreaHideMinimises) {
    // A window of its own, on a desktop whose services say it has no notification area.
    platform::Services services = test::QuietServices();
    // Replaced before the services are moved into the window, because this variable no longer
    // controls them afterwards.
    services.TrayAvailable = [] { return false; };
    AppState state;
    MainWindow window(state, std::move(services));
    // Called before anything is shown, so the window has already found out that there is no
    // notification area when the hide command has to choose.
    window.ShowTrayIcon();
    ASSERT_FALSE(window.HasNotificationArea());
    window.setEnabled(true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 20000));
    window.HideCommand();
    EXPECT_TRUE(WaitUntil([&] { return window.isMinimized(); }));
    // Qt counts a minimised window as visible, so this tells minimising apart from a real hide.
    EXPECT_TRUE(window.isVisible());
}

TEST_F(MainWindowX, CloseQuestionNoChangesNothingYesCloses) {
    const auto picture = Quadrants(200, 100);
    SetPicture(picture, 1024, 768);

    answer_ = false;
    ClickButton(test::FindButton(*window_, "CloseButton"));
    ASSERT_TRUE(WaitUntil([&] { return !boxes_.empty(); }));
    // Exactly one question for one click; the index reads below also rely on it.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].kind, platform::BoxKind::Question);
    EXPECT_EQ(boxes_[0].text, QStringLiteral("Êtes vous sûr de vouloir fermer l'Estampor?"));
    EXPECT_EQ(boxes_[0].caption, QStringLiteral("Fermeture"));
    EXPECT_EQ(boxes_[0].icon, platform::BoxIcon::None);
    // The refused close has run to its end with the box; whatever it posted runs now.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(state_.Image.CapturedImage(), picture);
    EXPECT_TRUE(state_.Image.HasImage());
    EXPECT_TRUE(savedLandscape_.empty()) << "a refused close writes no settings";

    // Choosing portrait makes the value written at the close known: false for landscape.
    ClickButton(test::FindButton(*window_, "PortraitButton"));
    ASSERT_TRUE(WaitUntil([&] { return test::FindButton(*window_, "PortraitButton")->isChecked(); }));
    // Must be set before the click, since the box callback returns it at once.
    answer_ = true;
    ClickButton(test::FindButton(*window_, "CloseButton"));
    ASSERT_TRUE(WaitUntil([&] { return !window_->isVisible(); }));
    // The list was not cleared, so two is the refused question plus the accepted one.
    EXPECT_EQ(boxes_.size(), 2u);
    // The comparison covers the count too: one write in all, from the accepted close.
    EXPECT_EQ(savedLandscape_, std::vector<bool>{false}) << "the close writes the portrait orientation";
}

TEST_F(MainWindowX, HintsShowBelowAndLeftOfThePointerWithTheirLineBreaks) {
    const struct {
        QToolButton* button;
        const char* text;
    } cases[] = {
        {test::FindButton(*window_, "SaveButton"), "Enregistre l'image\nen format JPG (Ctrl+S)"},
        {test::FindButton(*window_, "EnlargeButton"), "Agrandir cette fenêtre"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QPoint p = test::ScreenPoint(c.button, c.button->rect().center());
        ASSERT_TRUE(test::XDo({"mousemove", QString::number(p.x()), QString::number(p.y())}));
        ASSERT_TRUE(WaitUntil([] { return QToolTip::isVisible(); }));
        EXPECT_EQ(QToolTip::text(), QString::fromUtf8(c.text));
        QWidget* tip = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // Qt shows a hint in a top-level widget of its private class QTipLabel, which can only
            // be recognised by its class name.
            if (w->isVisible() && w->inherits("QTipLabel")) {
                tip = w;
            }
        }
        ASSERT_NE(tip, nullptr);
        const QRect box = tip->geometry();
        // The hint's geometry is logical, so the pointer is taken with mapToGlobal here and not
        // with the screen point used to move the mouse.
        const QPoint pointer = c.button->mapToGlobal(c.button->rect().center());
        EXPECT_LE(box.right(), pointer.x()) << "left of the pointer";
        EXPECT_GE(box.top(), pointer.y()) << "below the pointer";
        // The hint with a line break must be at least 2 * 11 = 22 high, which a text flattened
        // into one line could miss.
        EXPECT_GE(box.height(), QString::fromUtf8(c.text).contains(QLatin1Char('\n')) ? 2 * 11 : 11);
        if (c.button == test::FindButton(*window_, "SaveButton")) {
            test::GrabScreen(); // kept for a look when asked to
        }
        // Moving away closes the hint, so the next case cannot mistake this one for its own.
        ASSERT_TRUE(test::XDo({"mousemove", "1", "1"}));
        ASSERT_TRUE(WaitUntil([] { return !QToolTip::isVisible(); }));
    }
}

} // namespace
} // namespace estampor
