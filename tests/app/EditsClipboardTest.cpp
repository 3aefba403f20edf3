// On a real X server, what another program pastes after the edits: the crop and the
// reductions publish the new picture; the negative and the grey leave the earlier one.
#include "app/MainWindow.h"
#include "platform/Messages.h"

#include "tests/app/WindowFixture.h"
#include "tests/support/Pictures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace estampor {
namespace {

using test::Noise;
using test::PixelAt;

// Reads the clipboard as `type` (image/png or image/bmp) through xclip, another X client. Our
// own events keep running meanwhile, since this process is the selection owner that must answer.
QImage PastedByAnotherProgram(const QString& type = QStringLiteral("image/png")) {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                          QStringLiteral("-o"), QStringLiteral("-t"), type});
    if (!xclip.waitForStarted(30000)) {
        ADD_FAILURE() << "xclip did not start";
        return {};
    }
    QByteArray png;
    const QDeadlineTimer deadline(60000);
    // The two waits alternate in slices of 20 ms because waitForFinished alone does not serve our
    // window events: xclip would wait for a selection answer that this process never gives.
    // Reading on every turn gathers a large picture piece by piece.
    while (xclip.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        xclip.waitForFinished(20);
        png += xclip.readAllStandardOutput();
    }
    if (xclip.state() != QProcess::NotRunning) {
        xclip.kill();
        xclip.waitForFinished(5000);
        ADD_FAILURE() << "xclip did not finish";
        return {};
    }
    // Takes what arrived between the last read in the loop and the exit.
    png += xclip.readAllStandardOutput();
    EXPECT_EQ(xclip.exitCode(), 0) << xclip.readAllStandardError().toStdString();
    QImage image;
    // Dropping the six characters of "image/" leaves the format name, so image/bmp becomes BMP.
    // Naming the format makes the test fail if the owner answers with another kind of picture.
    EXPECT_TRUE(image.loadFromData(png, type.mid(6).toUpper().toLatin1().constData()))
        << type.toStdString() << ", " << png.size() << " bytes";
    return image.convertToFormat(QImage::Format_RGB888);
}

using EditsClipboard = test::EditWindowTest;
using test::ExpectSamePicture;

TEST_F(EditsClipboard, ReductionPublishesTheReducedPictureAndTheInPlaceEditsKeepIt) {
    using Command = void (MainWindow::*)();
    struct Case {
        const char* name;
        Command reduction;
        Command inPlace;
    };
    const Case cases[] = {
        {"50% then negative", &MainWindow::Reduce50Command, &MainWindow::NegativeCommand},
        {"75% then grey", &MainWindow::Reduce75Command, &MainWindow::GreyCommand},
    };
    for (const Case& c : cases) {
        // A fresh picture for each case, so that the second reduction does not start from the
        // first one's result.
        Load(Noise(120, 90, 5));
        window_->RunCommand([&] { (window_.get()->*c.reduction)(); });
        ASSERT_TRUE(boxes_.empty()) << c.name;
        // A copy, not a reference: the edit below changes the captured image in place, and this
        // must stay as the reduction left it.
        const Bitmap24 reduced(*state_.Image.CapturedImage());
        ASSERT_LT(reduced.Width(), 120) << c.name;
        ExpectSamePicture(PastedByAnotherProgram(), reduced);

        window_->RunCommand([&] { (window_.get()->*c.inPlace)(); });
        ASSERT_TRUE(boxes_.empty()) << c.name;
        // Without a visible change, the pastes below would match even if the clipboard had
        // followed the edit.
        ASSERT_NE(*state_.Image.CapturedImage(), reduced) << c.name << ": the edit changed the image";
        ExpectSamePicture(PastedByAnotherProgram(), reduced);
        ExpectSamePicture(PastedByAnotherProgram(QStringLiteral("image/bmp")), reduced);
    }
}

TEST_F(EditsClipboard, CropPublishesTheZone) {
    Load(Noise(64, 48, 6));
    const Bitmap24 original(*state_.Image.CapturedImage());
    // With scale 1 and no offset, a point of the preview is the same point of the image, so the
    // expected zone can be read off the marks.
    window_->Preview()->PreviewScale = 1.0;
    window_->Preview()->PreviewOffsetX = 0;
    window_->Preview()->PreviewOffsetY = 0;
    // Marked backwards, from the lower right to the upper left. The crop must put the corners in
    // order: 50 - 10 gives 40 columns, 40 - 5 gives 35 rows, and the first pixel kept is (10, 5).
    window_->Preview()->MarkStart = QPoint(50, 40);
    window_->Preview()->MarkEnd = QPoint(10, 5);
    window_->Preview()->MarkReady = true;
    window_->RunCommand([&] { window_->CropCommand(); });
    ASSERT_TRUE(boxes_.empty());
    const Bitmap24& cropped = *state_.Image.CapturedImage();
    ASSERT_EQ(cropped.Width(), 40);
    ASSERT_EQ(cropped.Height(), 35);
    EXPECT_EQ(PixelAt(cropped, 0, 0), PixelAt(original, 10, 5));
    ExpectSamePicture(PastedByAnotherProgram(), cropped);
    ExpectSamePicture(PastedByAnotherProgram(QStringLiteral("image/bmp")), cropped);
}

} // namespace
} // namespace estampor
