// The six edit commands run in-process on the main window: their conditions, what they
// replace, publish and repaint, their errors, and events that run inside the busy cursor.
#include "app/MainWindow.h"
#include "image/ImageEdits.h"
#include "platform/Messages.h"
#include "resample/resample.h"

#include "tests/app/WindowFixture.h"
#include "tests/support/FindWidget.h"
#include "tests/support/Pictures.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QMetaObject>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace estampor {
namespace {

using test::Coordinates;
using test::Noise;
using test::PixelAt;

using Command = void (MainWindow::*)();

struct NamedCommand {
    const char* name;
    Command command;
};

// Edits that change the bytes of the current picture instead of bringing a new one. The tests that
// compute the expected picture treat anything other than the negative as grey, so a third entry
// needs its own branch there.
const NamedCommand kInPlace[] = {
    {"negative", &MainWindow::NegativeCommand},
    {"grey", &MainWindow::GreyCommand},
};

// The command and the reduction must belong together: the tests run the one and work out the
// expected size from the other.
struct NamedReduction {
    const char* name;
    Command command;
    Reduction reduction;
};

const NamedReduction kReductions[] = {
    {"75%", &MainWindow::Reduce75Command, Reduction::SeventyFive},
    {"66%", &MainWindow::Reduce66Command, Reduction::SixtySix},
    {"50%", &MainWindow::Reduce50Command, Reduction::Fifty},
};

// A picture on the clipboard that no command of ours would put there: if it is still there
// after a command, the command published nothing.
QImage ClipboardMarker() {
    QImage marker(3, 2, QImage::Format_RGB888);
    marker.fill(QColor(12, 34, 56));
    return marker;
}

class EditCommands : public test::EditWindowTest {
  protected:
    // The clipboard belongs to the application and outlives the window, so it is emptied to keep a
    // picture from reaching the next test.
    void TearDown() override {
        EditWindowTest::TearDown();
        QGuiApplication::clipboard()->clear();
    }

    // Goes through RunCommand instead of calling the command directly, so an error raised by an
    // edit ends up as a box in boxes_, where the tests look for it.
    void Run(Command command) {
        window_->RunCommand([&] { (window_.get()->*command)(); });
    }

    // Sets the mark straight in the preview, without mouse events. The points are in preview
    // pixels: the offset is subtracted and the result divided by the scale to reach the image, so
    // x 70 with offset 10 and scale 2 is image column 30.
    void MarkZone(int x0, int y0, int x1, int y1, double scale, int offsetX, int offsetY) {
        window_->Preview()->PreviewScale = scale;
        window_->Preview()->PreviewOffsetX = offsetX;
        window_->Preview()->PreviewOffsetY = offsetY;
        window_->Preview()->MarkStart = QPoint(x0, y0);
        window_->Preview()->MarkEnd = QPoint(x1, y1);
        window_->Preview()->MarkReady = true;
    }

    static void PutMarkerOnClipboard() { QGuiApplication::clipboard()->setImage(ClipboardMarker()); }
    static bool ClipboardHoldsMarker() { return QGuiApplication::clipboard()->image() == ClipboardMarker(); }

    // The clipboard's picture equals the image, pixel for pixel.
    static void ExpectOnClipboard(const Bitmap24& image) {
        // The clipboard may hand the picture back in another pixel format, so it is brought to
        // three bytes a pixel before the comparison.
        test::ExpectSamePicture(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB888),
                                image);
    }
};

// ---------------------------------------------------------------- crop

TEST_F(EditCommands, CropKeepsTheMarkedZonePublishesItAndClearsTheMark) {
    const auto original = Load(Coordinates(40, 30));
    PutMarkerOnClipboard();
    // Image drawn at scale 2 from (10, 20); the mark, dragged backwards, covers image x 10..29, y 5..24.
    MarkZone(70, 70, 30, 30, 2.0, 10, 20);
    Run(&MainWindow::CropCommand);
    EXPECT_TRUE(boxes_.empty());
    ASSERT_TRUE(state_.Image.HasImage());
    // The crop brings a new image object. The original is still held here, unchanged, as the
    // source for the pixel comparison below.
    ASSERT_NE(state_.Image.CapturedImage(), original);
    const Bitmap24& cropped = *state_.Image.CapturedImage();
    // The x of the mark gives (30 - 10) / 2 = 10 and (70 - 10) / 2 = 30, the y gives 5 and 25. The
    // far edge is not included, hence 20 on both sides.
    ASSERT_EQ(cropped.Width(), 20);
    ASSERT_EQ(cropped.Height(), 20);
    for (std::int32_t y = 0; y < 20; ++y) {
        for (std::int32_t x = 0; x < 20; ++x) {
            ASSERT_EQ(PixelAt(cropped, x, y), PixelAt(*original, 10 + x, 5 + y)) << x << "," << y;
        }
    }
    ExpectOnClipboard(cropped);
    EXPECT_FALSE(window_->Preview()->MarkReady) << "the repaint after the crop cancels the mark";

    // A second crop without a new mark does nothing.
    const auto afterFirst = state_.Image.CapturedImage();
    // The first crop left its picture on the clipboard; the marker replaces it, so a second
    // publication would show.
    PutMarkerOnClipboard();
    Run(&MainWindow::CropCommand);
    EXPECT_EQ(state_.Image.CapturedImage(), afterFirst);
    EXPECT_EQ(*state_.Image.CapturedImage(), cropped);
    EXPECT_TRUE(ClipboardHoldsMarker());
}

TEST_F(EditCommands, CropWithoutMarkOrWithoutImageDoesNothing) {
    struct Case {
        bool markReady;
        bool hasImage;
    };
    for (const Case c : {Case{false, true}, Case{true, false}, Case{false, false}}) {
        const auto original = Load(Coordinates(16, 16));
        // A copy of the pixels, because comparing pointers alone would miss a change made in
        // place.
        const Bitmap24 copy(*original);
        if (!c.hasImage) {
            state_.Image.Discard();
        }
        MarkZone(2, 2, 10, 10, 1.0, 0, 0);
        // The zone itself is valid in all three cases; only the flag or the missing image may stop
        // the crop.
        window_->Preview()->MarkReady = c.markReady;
        PutMarkerOnClipboard();
        Run(&MainWindow::CropCommand);
        EXPECT_EQ(state_.Image.CapturedImage(), c.hasImage ? original : nullptr) << c.markReady << c.hasImage;
        EXPECT_EQ(*original, copy);
        EXPECT_EQ(state_.Image.HasImage(), c.hasImage);
        EXPECT_TRUE(ClipboardHoldsMarker());
        EXPECT_TRUE(boxes_.empty());
    }
}

// The edit repaints the preview and the repaint cancels the mark, so the crop that follows has no
// zone to cut, and the picture keeps its width of 16.
TEST_F(EditCommands, CropAfterAnInPlaceEditDoesNothing) {
    for (const NamedCommand& edit : kInPlace) {
        Load(Coordinates(16, 16));
        MarkZone(2, 2, 10, 10, 1.0, 0, 0);
        Run(edit.command);
        EXPECT_FALSE(window_->Preview()->MarkReady) << edit.name;
        const auto edited = state_.Image.CapturedImage();
        Run(&MainWindow::CropCommand);
        EXPECT_EQ(state_.Image.CapturedImage(), edited) << edit.name;
        EXPECT_EQ(state_.Image.CapturedImage()->Width(), 16) << edit.name;
    }
}

// ---------------------------------------------------------------- negative and grey

TEST_F(EditCommands, NegativeAndGreyChangeTheImageInPlaceAndPublishNothing) {
    for (const NamedCommand& edit : kInPlace) {
        // Kept apart from the loaded image, which the edit overwrites, so the expected result can
        // be computed from the untouched pixels.
        const Bitmap24 colour = Noise(21, 9);
        const auto image = Load(colour);
        PutMarkerOnClipboard();
        // The flag serves as a probe here and in later tests: a repaint of the preview clears it,
        // so its value afterwards tells whether one took place.
        window_->Preview()->MarkReady = true;
        Run(edit.command);
        EXPECT_TRUE(boxes_.empty()) << edit.name;
        ASSERT_EQ(state_.Image.CapturedImage(), image)
            << edit.name << ": the same image object, changed in place";
        Bitmap24 expected(colour);
        if (edit.command == &MainWindow::NegativeCommand) {
            Negate(expected);
        } else {
            MakeGrey(expected);
        }
        EXPECT_EQ(*image, expected) << edit.name;
        EXPECT_TRUE(ClipboardHoldsMarker()) << edit.name;
        EXPECT_FALSE(window_->Preview()->MarkReady) << edit.name << ": the preview was repainted";
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << edit.name << ": the hourglass is gone";
    }
}

TEST_F(EditCommands, NegativeAndGreyShowTheHourglassWhileWaitingEventsRun) {
    for (const NamedCommand& edit : kInPlace) {
        Load(Noise(8, 8));
        // Empty means the queued call never ran. An arrow, by contrast, means that it ran while no
        // override cursor was set.
        std::optional<Qt::CursorShape> seen;
        // Queued before the command starts, so it can only run in time if the command processes
        // events while it is busy.
        QMetaObject::invokeMethod(
            qApp,
            [&seen] {
                const QCursor* cursor = QGuiApplication::overrideCursor();
                seen = cursor != nullptr ? cursor->shape() : Qt::ArrowCursor;
            },
            Qt::QueuedConnection);
        Run(edit.command);
        // This must stop the test on failure: a call still queued would write to a variable that
        // no longer exists.
        ASSERT_TRUE(seen.has_value()) << edit.name << ": waiting events were processed";
        EXPECT_EQ(*seen, Qt::WaitCursor) << edit.name;
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << edit.name;
    }
}

// A grab (or any other command) that runs inside the busy cursor's event processing replaces
// the image; the edit must work on the new one and never touch the freed one.
TEST_F(EditCommands, InPlaceEditsWorkOnTheImageAQueuedGrabLeft) {
    for (const NamedCommand& edit : kInPlace) {
        // Only a weak pointer is kept, so the test does not itself hold the old image alive and
        // can see it freed.
        std::weak_ptr<Bitmap24> before = Load(Noise(33, 17, 1));
        // The size differs from the first picture's 33 x 17, so an edit that kept the old
        // dimensions could not give the expected result.
        const Bitmap24 grabbed = Noise(19, 23, 2);
        QMetaObject::invokeMethod(
            qApp,
            [this, &grabbed] {
                // Plays the part of a grab finishing in the middle of the edit. Passing a
                // reference size marks the picture as a new grab, which also drops the history
                // that could hold the old one.
                state_.Image.Replace(std::make_shared<Bitmap24>(grabbed), ReferenceSize::OfDesktop(640, 480));
            },
            Qt::QueuedConnection);
        Run(edit.command);
        EXPECT_TRUE(before.expired()) << edit.name << ": the old image was freed by the grab";
        // The expected result is the edit applied to the new picture, so the command has to fetch
        // the current image after the events have run, not before.
        Bitmap24 expected(grabbed);
        if (edit.command == &MainWindow::NegativeCommand) {
            Negate(expected);
        } else {
            MakeGrey(expected);
        }
        ASSERT_TRUE(state_.Image.CapturedImage());
        EXPECT_EQ(*state_.Image.CapturedImage(), expected) << edit.name;
        EXPECT_TRUE(boxes_.empty());
    }
}

TEST_F(EditCommands, InPlaceEditsAfterAQueuedDiscardDoNothing) {
    for (const NamedCommand& edit : kInPlace) {
        std::weak_ptr<Bitmap24> before = Load(Noise(33, 17, 3));
        // Runs after the command has found an image but before it changes one, so a check made
        // only at the start would not be enough.
        QMetaObject::invokeMethod(
            qApp, [this] { state_.Image.Discard(); }, Qt::QueuedConnection);
        Run(edit.command);
        EXPECT_TRUE(before.expired()) << edit.name;
        EXPECT_FALSE(state_.Image.HasImage()) << edit.name;
        EXPECT_EQ(state_.Image.CapturedImage(), nullptr) << edit.name;
        EXPECT_TRUE(boxes_.empty()) << edit.name;
    }
}

TEST_F(EditCommands, EditsWithoutImageDoNothing) {
    state_.Image.Discard();
    PutMarkerOnClipboard();
    // Gathers the crop, the in-place edits and the reductions, so the six edit commands go through
    // the same checks.
    std::vector<Command> all = {&MainWindow::CropCommand};
    for (const NamedCommand& edit : kInPlace) {
        all.push_back(edit.command);
    }
    for (const NamedReduction& reduction : kReductions) {
        all.push_back(reduction.command);
    }
    for (const Command command : all) {
        // Set anew for each command, so a repaint is blamed on the right one.
        window_->Preview()->MarkReady = true;
        Run(command);
        EXPECT_FALSE(state_.Image.HasImage());
        EXPECT_EQ(state_.Image.CapturedImage(), nullptr);
        EXPECT_TRUE(window_->Preview()->MarkReady) << "nothing ran, so nothing repainted";
    }
    // One look after the loop is enough: the marker was put there once, and a publication by any
    // of the commands would have replaced it.
    EXPECT_TRUE(ClipboardHoldsMarker());
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// ---------------------------------------------------------------- reductions

TEST_F(EditCommands, ReductionsReplaceTheImageByItsReducedSizeAndPublishIt) {
    struct Case {
        std::int32_t width, height;
        Command command;
        std::int32_t reducedWidth, reducedHeight;
    };
    // Sides are rounded down. Two thirds of 1024 is 682.67 and gives 682, half of 1023 is 511.5
    // and gives 511. The 66% command works with two thirds, not 0.66, which would give 675.
    const Case cases[] = {
        {1024, 768, &MainWindow::Reduce75Command, 768, 576},
        {1024, 768, &MainWindow::Reduce66Command, 682, 512},
        {1024, 768, &MainWindow::Reduce50Command, 512, 384},
        {1023, 767, &MainWindow::Reduce50Command, 511, 383},
    };
    for (const Case& c : cases) {
        const auto original = Load(Bitmap24(c.width, c.height));
        // Taken before the edit, since the reduction must change the picture's size without
        // touching the reference size.
        const double referenceWidth = state_.Image.ReferenceWidth();
        PutMarkerOnClipboard();
        window_->Preview()->MarkReady = true;
        Run(c.command);
        // The text after the check is evaluated only on failure, when the list has a first box;
        // front() is not called on an empty list.
        ASSERT_TRUE(boxes_.empty()) << boxes_.front().text.toStdString();
        ASSERT_NE(state_.Image.CapturedImage(), original);
        EXPECT_EQ(state_.Image.CapturedImage()->Width(), c.reducedWidth) << c.width << " x " << c.height;
        EXPECT_EQ(state_.Image.CapturedImage()->Height(), c.reducedHeight) << c.width << " x " << c.height;
        EXPECT_TRUE(state_.Image.HasImage());
        EXPECT_FALSE(window_->Preview()->MarkReady);
        EXPECT_EQ(state_.Image.ReferenceWidth(), referenceWidth) << "the reference size belongs to the grab";
        const QImage published = QGuiApplication::clipboard()->image();
        EXPECT_EQ(published.size(), QSize(c.reducedWidth, c.reducedHeight));
    }
}

TEST_F(EditCommands, ReductionsUseTheFilterOfTheSettingsAndHermiteOutsideTheTable) {
    const Bitmap24 source = Noise(37, 29, 4);
    struct Case {
        std::int32_t filtre;
        int used;
    };
    // Numbers 0 to 6 select their own entry of the table. The cases -1, 7 and 1000000 lie outside
    // it and must give entry 2.
    const Case cases[] = {{0, 0}, {2, 2}, {5, 5}, {6, 6}, {-1, 2}, {7, 2}, {1000000, 2}};
    for (const NamedReduction& r : kReductions) {
        for (const Case& c : cases) {
            // Loaded afresh each time, because the previous round replaced the picture by a
            // reduced one.
            Load(source);
            state_.Settings.Filtre = static_cast<ResampleFilter>(c.filtre);
            Run(r.command);
            ASSERT_TRUE(boxes_.empty()) << boxes_.front().text.toStdString();
            const ImageSize size = ReducedSize(source.Width(), source.Height(), r.reduction);
            Bitmap24 expected(size.Width, size.Height);
            const FilterRecord& filter = FilterTable[static_cast<std::size_t>(c.used)];
            // The expected picture comes from calling the resampler directly with the weight
            // function and support of the chosen entry, so the test checks the choice of filter
            // and not the quality of the filter itself.
            Stretch(source, expected, filter.weight, filter.support);
            EXPECT_EQ(*state_.Image.CapturedImage(), expected) << r.name << " Filtre " << c.filtre;
            ExpectOnClipboard(*state_.Image.CapturedImage());
        }
    }
}

// A mark without area is no mark: the crop leaves the picture, the clipboard and the mark as
// they were, and says nothing.
TEST_F(EditCommands, CropOfAMarkWithoutAreaKeepsThePicture) {
    struct Case {
        const char* name;
        int x0, y0, x1, y1;
        double scale;
    };
    // One empty side is enough: the horizontal line spans 25 columns but no row. With both ends
    // cut to the 40 x 30 picture, the zone on the right runs from 40 to 40 and the one above from
    // 0 to 0.
    const Case cases[] = {
        {"click without a drag", 25, 25, 25, 25, 1.0},
        {"horizontal line", 5, 12, 30, 12, 1.0},
        {"vertical line", 7, 3, 7, 28, 1.0},
        {"drag that rounds to one column", 4, 4, 5, 40, 4.0}, // 1 and 1.25 both give 1
        {"zone right of the picture", 50, 2, 70, 20, 1.0},    // both x cut to the width
        {"zone above the picture", 2, -20, 20, -5, 1.0},      // both y cut to 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.clear();
        const Bitmap24 picture = Noise(40, 30);
        // Both the object and its pixels are checked below, so neither a replacement by an equal
        // copy nor a change in place would pass.
        const auto original = Load(picture);
        PutMarkerOnClipboard();
        MarkZone(c.x0, c.y0, c.x1, c.y1, c.scale, 0, 0);
        Run(&MainWindow::CropCommand);
        EXPECT_TRUE(boxes_.empty());
        ASSERT_TRUE(state_.Image.HasImage());
        EXPECT_EQ(state_.Image.CapturedImage(), original);
        EXPECT_EQ(*state_.Image.CapturedImage(), picture);
        EXPECT_TRUE(ClipboardHoldsMarker()) << "nothing published";
    }
}

// An image of no size (as a grab may still bring): every reduction reports the resampler's
// error, keeping the image, the clipboard and the mark.
TEST_F(EditCommands, ReductionOfAnEmptyImageReportsTheErrorAndKeepsTheImage) {
    // A picture of 0 x 0 still counts as an image, unlike a discarded one, so the commands do run
    // and reach the resampler.
    const auto empty = Load(Bitmap24(0, 0));

    for (const NamedReduction& r : kReductions) {
        // Each reduction adds a box of its own; clearing first lets the check below expect exactly
        // one.
        boxes_.clear();
        PutMarkerOnClipboard();
        window_->Preview()->MarkReady = true;
        Run(r.command);
        ASSERT_EQ(boxes_.size(), 1u) << r.name;
        EXPECT_EQ(boxes_[0].kind, platform::BoxKind::Error);
        // The resampler's message must reach the box word for word.
        EXPECT_EQ(boxes_[0].text, QStringLiteral("Source bitmap too small.")) << r.name;
        EXPECT_EQ(boxes_[0].caption, platform::ApplicationTitle());
        EXPECT_EQ(state_.Image.CapturedImage(), empty) << r.name;
        EXPECT_TRUE(state_.Image.HasImage());
        EXPECT_TRUE(ClipboardHoldsMarker()) << r.name << ": nothing published";
        EXPECT_TRUE(window_->Preview()->MarkReady) << r.name << ": the preview was not repainted";
    }

    // The negative and the grey of an empty image change nothing and report nothing.
    boxes_.clear();
    // With no pixel to visit, the in-place edits finish normally, whereas a reduction has to
    // derive a scale from the sides and refuses.
    for (const NamedCommand& edit : kInPlace) {
        Run(edit.command);
        EXPECT_EQ(state_.Image.CapturedImage(), empty) << edit.name;
        EXPECT_TRUE(state_.Image.CapturedImage()->Empty());
    }
    EXPECT_TRUE(boxes_.empty());
}

// ---------------------------------------------------------------- undo and redo

// Every edit is taken back with Ctrl+Z and made again with Ctrl+Shift+Z or Ctrl+Y, several steps
// deep, each picture coming back byte for byte; the clipboard follows each edit as it did when
// the edit ran: a crop or a reduction publishes the picture it brings, a negative or a grey
// leaves the clipboard as it was.
TEST_F(EditCommands, UndoAndRedoFromTheKeyboardGiveBackEveryPictureAndFollowTheClipboardRules) {
    // Keyboard shortcuts act only in the active window, so the key presses below would be lost
    // without this.
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    state_.Image.Replace(std::make_shared<Bitmap24>(Noise(90, 70, 3)), ReferenceSize::OfDesktop(90, 70));
    struct Step {
        const char* name;
        std::function<void()> edit;
        bool publishes;
    };
    // Publishing and silent edits alternate, so the history holds both kinds next to each other.
    // The sizes go from 90 x 70 to 80 x 60 by the crop, then 60 x 45, 40 x 30 and 20 x 15, which
    // keeps the sides large enough for the resampler.
    const Step steps[] = {
        {"crop",
         [this] {
             MarkZone(4, 3, 84, 63, 1.0, 0, 0);
             Run(&MainWindow::CropCommand);
         },
         true},
        {"negative", [this] { Run(&MainWindow::NegativeCommand); }, false},
        {"75%", [this] { Run(&MainWindow::Reduce75Command); }, true},
        {"grey", [this] { Run(&MainWindow::GreyCommand); }, false},
        {"66%", [this] { Run(&MainWindow::Reduce66Command); }, true},
        {"negative again", [this] { Run(&MainWindow::NegativeCommand); }, false},
        {"50%", [this] { Run(&MainWindow::Reduce50Command); }, true},
    };
    // states[i] is the picture after i edits, so steps[i - 1] leads from states[i - 1] to
    // states[i]. Seven steps make eight pictures.
    std::vector<Bitmap24> states{*state_.Image.CapturedImage()};
    for (const Step& step : steps) {
        step.edit();
        ASSERT_TRUE(boxes_.empty()) << step.name;
        // Stores a copy of the pixels; a shared pointer would follow the in-place edits and lose
        // the earlier picture.
        states.push_back(*state_.Image.CapturedImage());
    }
    // The marker and the mark are renewed before each key, so every undo or redo is judged on its
    // own effect.
    const auto press = [this](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        PutMarkerOnClipboard();
        window_->Preview()->MarkReady = true;
        QTest::keyClick(window_.get(), key, modifiers);
    };
    // Whether something is published depends on the edit being undone or redone; what is published
    // is the picture now shown. Undoing the crop therefore publishes the uncropped picture.
    const auto expectClipboard = [](const Step& step, const Bitmap24& picture) {
        if (step.publishes) {
            ExpectOnClipboard(picture);
        } else {
            EXPECT_TRUE(ClipboardHoldsMarker()) << "nothing published";
        }
    };
    // Counts down from 7 to 1 and uses i - 1 inside, because an unsigned index cannot go below
    // zero to end the loop. The first round takes back "50%" and expects states[6].
    for (std::size_t i = std::size(steps); i > 0; --i) {
        SCOPED_TRACE(std::string("undo ") + steps[i - 1].name);
        press(Qt::Key_Z, Qt::ControlModifier);
        ASSERT_EQ(*state_.Image.CapturedImage(), states[i - 1]);
        expectClipboard(steps[i - 1], states[i - 1]);
        EXPECT_FALSE(window_->Preview()->MarkReady) << "the preview was repainted";
    }
    // Nothing further back: the grab stays.
    press(Qt::Key_Z, Qt::ControlModifier);
    // With the history used up, one more undo must neither change the picture nor publish it
    // again.
    EXPECT_EQ(*state_.Image.CapturedImage(), states[0]);
    EXPECT_TRUE(ClipboardHoldsMarker());
    for (std::size_t i = 1; i <= std::size(steps); ++i) {
        SCOPED_TRACE(std::string("redo ") + steps[i - 1].name);
        // Odd steps are redone with Ctrl+Shift+Z and even ones with Ctrl+Y, so the two shortcuts
        // have to work on the same history.
        if (i % 2 == 0) {
            press(Qt::Key_Y, Qt::ControlModifier);
        } else {
            press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        }
        ASSERT_EQ(*state_.Image.CapturedImage(), states[i]);
        expectClipboard(steps[i - 1], states[i]);
    }
    EXPECT_TRUE(boxes_.empty());

    // A new grab starts a new history.
    state_.Image.Replace(std::make_shared<Bitmap24>(Noise(30, 20, 9)), ReferenceSize::OfDesktop(30, 20));
    // Copied before the key press, so an undo that brought back a picture of the earlier history
    // would differ from it.
    const Bitmap24 grabbed(*state_.Image.CapturedImage());
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(*state_.Image.CapturedImage(), grabbed);
    EXPECT_TRUE(ClipboardHoldsMarker());
}

// An edit that the resampler refuses leaves no step behind: undo then takes back the edit
// before it.
TEST_F(EditCommands, RefusedReductionLeavesNoStepToUndo) {
    state_.Image.Replace(std::make_shared<Bitmap24>(Noise(1, 40, 2)), ReferenceSize::OfDesktop(640, 480));
    const Bitmap24 grabbed(*state_.Image.CapturedImage());
    // Leaves the single step that undo should find. The refused reduction after it must not push
    // another.
    Run(&MainWindow::NegativeCommand);
    Run(&MainWindow::Reduce50Command); // width 1 -> 0: refused
    ASSERT_EQ(boxes_.size(), 1u);
    Run(&MainWindow::UndoCommand);
    // Had the refusal left a step, this undo would give back the negative instead of the grab.
    EXPECT_EQ(*state_.Image.CapturedImage(), grabbed);
    EXPECT_FALSE(state_.Image.CanUndo());
}

// Reductions that would make a side of 0 or 1 out of a larger one have no defined scale: the
// resampler reports an error and the image stays as it was.
TEST_F(EditCommands, ReductionToASideOfZeroOrOneReportsAnErrorAndKeepsTheImage) {
    struct Case {
        std::int32_t width, height;
        Command command;
    };
    // Sides are rounded down: 1 at 75% is 0.75 and gives 0, 3 at 50% is 1.5 and gives 1, 2 at two
    // thirds is 1.33 and gives 1. In the first four cases the other side stays usable, so one bad
    // side is enough for a refusal.
    const Case cases[] = {
        {1, 40, &MainWindow::Reduce50Command}, // width 1 -> 0
        {40, 1, &MainWindow::Reduce75Command}, // height 1 -> 0
        {2, 40, &MainWindow::Reduce50Command}, // width 2 -> 1
        {40, 3, &MainWindow::Reduce50Command}, // height 3 -> 1
        {2, 2, &MainWindow::Reduce66Command},  // 2 -> 1 both ways
    };
    for (const Case& c : cases) {
        boxes_.clear();
        const Bitmap24 picture = Noise(c.width, c.height);
        const auto original = Load(picture);
        PutMarkerOnClipboard();
        window_->Preview()->MarkReady = true;
        Run(c.command);
        ASSERT_EQ(boxes_.size(), 1u) << c.width << " x " << c.height;
        EXPECT_EQ(boxes_[0].kind, platform::BoxKind::Error);
        // Only asks that there is a message, leaving its wording open.
        EXPECT_FALSE(boxes_[0].text.isEmpty());
        EXPECT_EQ(state_.Image.CapturedImage(), original) << c.width << " x " << c.height;
        EXPECT_EQ(*state_.Image.CapturedImage(), picture);
        EXPECT_TRUE(ClipboardHoldsMarker());
        // The mark survives because a refused reduction ends before the preview is repainted.
        EXPECT_TRUE(window_->Preview()->MarkReady);
    }
}

// The toolbar's buttons reach the commands, and an error of a reduction reaches the box.
TEST_F(EditCommands, ToolbarButtonsRunTheEditsUnderTheErrorReport) {
    ASSERT_NO_THROW(test::FindButton(*window_, "NegativeButton"));
    const Bitmap24 colour = Noise(12, 10);
    Load(colour);
    Bitmap24 expected(colour);
    Negate(expected);
    // click() runs the connected command before it returns, so the picture can be compared on the
    // next line.
    test::FindButton(*window_, "NegativeButton")->click();
    EXPECT_EQ(*state_.Image.CapturedImage(), expected);
    // The edits pile up: the grey is made from the negative, and the crop below is cut from the
    // grey.
    MakeGrey(expected);
    test::FindButton(*window_, "GreyButton")->click();
    EXPECT_EQ(*state_.Image.CapturedImage(), expected);

    MarkZone(2, 3, 8, 7, 1.0, 0, 0);
    test::FindButton(*window_, "CropButton")->click();
    // At scale 1 without offset, preview points are image points, so the mark from (2, 3) to (8,
    // 7) cuts out 6 x 4 pixels.
    EXPECT_EQ(*state_.Image.CapturedImage(), CropCopy(expected, {2, 3, 8, 7}));

    struct Case {
        QToolButton* button;
        ImageSize size;
    };
    // From 12 x 12 the sides divide evenly: three quarters give 9, two thirds 8 and a half 6. A
    // button wired to the wrong reduction would show in the size.
    for (const Case& c : {Case{test::FindButton(*window_, "Reduce75Button"), {9, 9}},
                          Case{test::FindButton(*window_, "Reduce66Button"), {8, 8}},
                          Case{test::FindButton(*window_, "Reduce50Button"), {6, 6}}}) {
        Load(Noise(12, 12));
        c.button->click();
        EXPECT_EQ(state_.Image.CapturedImage()->Width(), c.size.Width);
        EXPECT_EQ(state_.Image.CapturedImage()->Height(), c.size.Height);
    }
    ASSERT_TRUE(boxes_.empty());

    const auto empty = Load(Bitmap24(0, 0));
    test::FindButton(*window_, "Reduce50Button")->click();
    // The list was empty just before, so this one box comes from the click, which shows that
    // errors raised behind a button are reported too.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, QStringLiteral("Source bitmap too small."));
    EXPECT_EQ(state_.Image.CapturedImage(), empty);
}

} // namespace
} // namespace estampor
