// The window on sway, a tiling window manager, with its bar or without it and so without any
// notification area (tests/wayland/wsession.sh --no-bar): sway floats the window at its own
// size; tiled all the same (by the user), it shows the whole picture in the space it is given;
// and either way, without a notification area, the notice and its grab command are on the
// screen.

#include "app/MainWindow.h"
#include "app/ShownSize.h"
#include "tests/support/ShellTestSupport.h"
#include "tests/support/TestServices.h"
#include "tests/support/WholePicture.h"
#include "tests/support/XTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

namespace estampor::test {
namespace {

// Where sway shows this program's window, and how.
struct SwayView {
    QRect content; // on the screen, in the output's pixels
    bool floating = false;
};

std::optional<SwayView> FindView(const QJsonObject& node, bool floating) {
    if (node.value(QStringLiteral("pid")).toInteger() == QCoreApplication::applicationPid()) {
        const QJsonObject rect = node.value(QStringLiteral("rect")).toObject();
        const QJsonObject inner = node.value(QStringLiteral("window_rect")).toObject();
        SwayView view;
        view.content = QRect(
            rect.value(QStringLiteral("x")).toInt() + inner.value(QStringLiteral("x")).toInt(),
            rect.value(QStringLiteral("y")).toInt() + inner.value(QStringLiteral("y")).toInt(),
            inner.value(QStringLiteral("width")).toInt(), inner.value(QStringLiteral("height")).toInt());
        view.floating = floating;
        return view;
    }
    for (const QJsonValue child : node.value(QStringLiteral("nodes")).toArray()) {
        if (auto view = FindView(child.toObject(), false)) {
            return view;
        }
    }
    for (const QJsonValue child : node.value(QStringLiteral("floating_nodes")).toArray()) {
        if (auto view = FindView(child.toObject(), true)) {
            return view;
        }
    }
    return std::nullopt;
}

std::optional<SwayView> OurView() {
    const ToolResult tree =
        RunTool(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")});
    if (!tree.finished || tree.exitCode != 0) {
        return std::nullopt;
    }
    return FindView(QJsonDocument::fromJson(tree.out).object(), false);
}

void Sway(const QString& command) {
    const ToolResult run =
        RunTool(QStringLiteral("swaymsg"),
                {QStringLiteral("[pid=%1] %2").arg(QCoreApplication::applicationPid()).arg(command)});
    ASSERT_TRUE(run.finished && run.exitCode == 0) << run.out.constData() << run.err.constData();
}

QImage Screen() {
    const QString file =
        QDir(qEnvironmentVariable("ESTAMPOR_TEST_WORKDIR")).filePath(QStringLiteral("screen.png"));
    const ToolResult grim = RunTool(QStringLiteral("grim"), {file});
    EXPECT_TRUE(grim.finished && grim.exitCode == 0) << grim.err.constData();
    QImage screen(file);
    QFile::remove(file);
    return screen.convertToFormat(QImage::Format_RGB32);
}

class SwayWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        window_ =
            std::make_unique<MainWindow>(state_, test::ServicesWithBoxes([](const platform::BoxRecord& box) {
                                             ADD_FAILURE() << "box: " << box.text.toStdString();
                                             return false;
                                         }));
        window_->Initialise();
        window_->show();
        ASSERT_TRUE(WaitUntil([&] { return OurView().has_value(); })) << "sway never showed the window";
    }

    QTemporaryDir config_;
    AppState state_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(SwayWindow, FloatsTheWindowAtTheSizeItAsksFor) {
    std::optional<SwayView> view;
    // The size the resize rule settles on, granted by sway.
    ASSERT_TRUE(WaitUntil([&] {
        view = OurView();
        return view && view->content.size() == window_->size();
    })) << "sway shows "
        << (view ? view->content.width() : 0) << "x" << (view ? view->content.height() : 0)
        << ", the window is " << window_->width() << "x" << window_->height();
    EXPECT_TRUE(view->floating) << "sway tiled the window";
    EXPECT_LT(view->content.width(), 1280) << "stretched over the output";
}

// Floating, then tiled by the user across the output: the window's real size is the one sway
// gives it, whatever the resize rule asked for.
TEST_F(SwayWindow, ShowsTheWholePictureAndTheNoticeWhateverSizeSwayGives) {
    const bool notificationArea =
        qEnvironmentVariable("ESTAMPOR_TEST_NOTIFICATION_AREA") == QLatin1String("1");
    ASSERT_EQ(window_->HasNotificationArea(), notificationArea);
    const QSize desktop(1280, 800);
    state_.Image.Replace(EdgedPicture(desktop.width(), desktop.height()),
                         ReferenceSize::OfDesktop(desktop.width(), desktop.height()));
    window_->RepaintPreview();
    for (const bool tiled : {false, true}) {
        SCOPED_TRACE(tiled ? "tiled" : "floating");
        if (tiled) {
            ASSERT_NO_FATAL_FAILURE(Sway(QStringLiteral("floating disable")));
        }
        std::optional<SwayView> view;
        ASSERT_TRUE(WaitUntil([&] {
            view = OurView();
            // Tiled, the window spans the output's width; its height is what the bar leaves.
            return view && view->floating != tiled && (!tiled || view->content.width() == desktop.width());
        })) << "sway did not "
            << (tiled ? "tile" : "float") << " the window";
        // The window laid out for the size it really has on the screen (the X server's, as
        // Xwayland shows it), then painted. That is the tile, unless sway handled the resize
        // rule's ask before its own tiling took effect and put the window back to its former
        // size inside the tile: the picture must be whole all the same.
        QRect shown;
        ASSERT_NO_FATAL_FAILURE(ExpectWholePicture(
            *window_, desktop, [&] { return test::XWindowGeometry(window_->winId()).client; }, Screen,
            shown));
        if (tiled && shown.size() != view->content.size()) {
            std::printf("sway kept the window at %dx%d inside its tile\n", shown.width(), shown.height());
        }
    }
}

} // namespace
} // namespace estampor::test
