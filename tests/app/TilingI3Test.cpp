// The window on i3, a tiling window manager for X11, without a bar and so without any
// notification area (tests/support/xsession.sh --wm i3 --no-tray): i3 floats the window at its
// own size; tiled all the same (by the user), it shows the whole picture in the space it is
// given, and the notice with its grab command either way.

#include "app/MainWindow.h"
#include "tests/support/TestServices.h"
#include "tests/support/WholePicture.h"
#include "tests/support/XTools.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace estampor::test {
namespace {

// Where i3 shows this program's window, and how.
struct I3View {
    QRect container; // the window's container, with i3's border and title
    QRect content;   // the window itself
    bool floating = false;
};

QRect RectOf(const QJsonObject& rect) {
    return QRect(rect.value(QStringLiteral("x")).toInt(), rect.value(QStringLiteral("y")).toInt(),
                 rect.value(QStringLiteral("width")).toInt(), rect.value(QStringLiteral("height")).toInt());
}

// i3 puts a floating window inside a container of its own among the workspace's floating nodes.
std::optional<I3View> FindView(const QJsonObject& node, WId window, bool floating) {
    if (static_cast<WId>(node.value(QStringLiteral("window")).toInteger()) == window) {
        I3View view;
        view.container = RectOf(node.value(QStringLiteral("rect")).toObject());
        const QRect inner = RectOf(node.value(QStringLiteral("window_rect")).toObject());
        view.content = inner.translated(view.container.topLeft());
        view.floating = floating;
        return view;
    }
    for (const QJsonValue child : node.value(QStringLiteral("nodes")).toArray()) {
        if (auto view = FindView(child.toObject(), window, floating)) {
            return view;
        }
    }
    for (const QJsonValue child : node.value(QStringLiteral("floating_nodes")).toArray()) {
        if (auto view = FindView(child.toObject(), window, true)) {
            return view;
        }
    }
    return std::nullopt;
}

QByteArray I3Msg(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("i3-msg"), arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        ADD_FAILURE() << "i3-msg " << arguments.join(QLatin1Char(' ')).toStdString() << ": "
                      << process.readAllStandardError().constData();
        return {};
    }
    return process.readAllStandardOutput();
}

std::optional<I3View> ViewOf(WId window) {
    const QByteArray tree = I3Msg({QStringLiteral("-t"), QStringLiteral("get_tree")});
    return FindView(QJsonDocument::fromJson(tree).object(), window, false);
}

class I3Window : public ::testing::Test {
  protected:
    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        window_ = std::make_unique<MainWindow>(state_, ServicesWithBoxes([](const platform::BoxRecord& box) {
                                                   ADD_FAILURE() << "box: " << box.text.toStdString();
                                                   return false;
                                               }));
        window_->Initialise();
        window_->show();
        ASSERT_TRUE(WaitUntil([&] { return ViewOf(window_->winId()).has_value(); }))
            << "i3 never managed the window";
    }

    QTemporaryDir config_;
    AppState state_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(I3Window, FloatsTheWindowAtTheSizeItAsksFor) {
    std::optional<I3View> view;
    QRect shown;
    // The size the resize rule settles on, granted by i3 and seen by the X server.
    ASSERT_TRUE(WaitUntil([&] {
        view = ViewOf(window_->winId());
        shown = XWindowGeometry(window_->winId()).client;
        return view && shown.size() == window_->size() && view->content == shown;
    })) << "i3 shows "
        << (view ? view->content.width() : 0) << "x" << (view ? view->content.height() : 0)
        << ", the X server " << shown.width() << "x" << shown.height() << ", the window is "
        << window_->width() << "x" << window_->height();
    EXPECT_TRUE(view->floating) << "i3 tiled the window";
    EXPECT_LT(view->container.width(), 1280) << "stretched over the output";
}

// Floating, then tiled by the user over the whole output: the window's real size is the one i3
// gives it, whatever the resize rule asks for (i3 answers each ask with the tile).
TEST_F(I3Window, ShowsTheWholePictureAndTheNoticeWhateverSizeI3Gives) {
    ASSERT_FALSE(window_->HasNotificationArea()) << "the session has no notification area";
    const QSize desktop(1280, 800);
    state_.Image.Replace(EdgedPicture(desktop.width(), desktop.height()),
                         ReferenceSize::OfDesktop(desktop.width(), desktop.height()));
    window_->RepaintPreview();
    const WId id = window_->winId();
    for (const bool tiled : {false, true}) {
        SCOPED_TRACE(tiled ? "tiled" : "floating");
        if (tiled) {
            ASSERT_FALSE(I3Msg({QStringLiteral("[id=%1] floating disable").arg(id)}).isEmpty());
        }
        std::optional<I3View> view;
        ASSERT_TRUE(WaitUntil([&] {
            view = ViewOf(id);
            // Tiled, alone on its workspace, the window's container is the whole output.
            return view && view->floating != tiled && (!tiled || view->container.size() == desktop);
        })) << "i3 did not "
            << (tiled ? "tile" : "float") << " the window";
        QRect shown;
        ASSERT_NO_FATAL_FAILURE(ExpectWholePicture(
            *window_, desktop, [&] { return XWindowGeometry(id).client; }, [] { return GrabScreen(); },
            shown));
        // What the X server shows is what i3 says it gave.
        view = ViewOf(id);
        ASSERT_TRUE(view.has_value());
        EXPECT_EQ(shown, view->content);
    }
}

} // namespace
} // namespace estampor::test
