// The store of the one picture: HasImage follows the picture by construction, the reference
// size belongs to the grab, and followers hear of every change after it happened.
#include "image/ImageStore.h"
#include "image/ImageEdits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace estampor {
namespace {

using Change = ImageStore::Change;

TEST(ReferenceSize, IsTheDesktopRaisedTo640By480) {
    const struct {
        std::int32_t width, height;
        double expectedWidth, expectedHeight;
    } cases[] = {
        {800, 600, 800.0, 600.0}, {600, 400, 640.0, 480.0}, {2560, 1024, 2560.0, 1024.0},
        {640, 479, 640.0, 480.0}, {0, 0, 640.0, 480.0},     {639, 4000, 640.0, 4000.0},
    };
    for (const auto& c : cases) {
        const ReferenceSize r = ReferenceSize::OfDesktop(c.width, c.height);
        EXPECT_EQ(r.Width, c.expectedWidth) << c.width << " x " << c.height;
        EXPECT_EQ(r.Height, c.expectedHeight) << c.width << " x " << c.height;
    }
}

TEST(ImageStore, HasImageExactlyWhileAPictureIsHeldAndEditsKeepTheGrabsReference) {
    ImageStore store;
    EXPECT_FALSE(store.HasImage());
    EXPECT_EQ(store.CapturedImage(), nullptr);

    const auto grab = std::make_shared<Bitmap24>(800, 600);
    store.Replace(grab, ReferenceSize::OfDesktop(800, 600));
    EXPECT_TRUE(store.HasImage());
    EXPECT_EQ(store.CapturedImage(), grab);
    EXPECT_EQ(store.ReferenceWidth(), 800.0);

    const auto cropped = std::make_shared<Bitmap24>(10, 20);
    store.Replace(cropped);
    EXPECT_EQ(store.CapturedImage(), cropped);
    EXPECT_EQ(store.ReferenceWidth(), 800.0) << "the reference size is set by the grab alone";
    EXPECT_EQ(store.ReferenceHeight(), 600.0);

    store.Replace(nullptr); // replacing by nothing is a discard, never "HasImage without a picture"
    EXPECT_FALSE(store.HasImage());
    store.Replace(cropped);
    store.Discard();
    EXPECT_FALSE(store.HasImage());
    EXPECT_EQ(store.CapturedImage(), nullptr);
}

TEST(ImageStore, FollowersHearEachChangeAfterItInTheirOrder) {
    ImageStore store;
    std::vector<std::string> heard;
    const int first = store.Follow([&](Change c) {
        heard.push_back(std::string("1:") + (c == Change::Replaced ? "replaced" : "discarded") +
                        (store.HasImage() ? "+" : "-"));
    });
    store.Follow([&](Change c) { heard.push_back(c == Change::Replaced ? "2:replaced" : "2:discarded"); });

    store.Discard(); // nothing to discard: nobody is told
    EXPECT_TRUE(heard.empty());
    store.Replace(std::make_shared<Bitmap24>(2, 2));
    store.Discard();
    store.Unfollow(first);
    store.Replace(std::make_shared<Bitmap24>(2, 2));
    EXPECT_EQ(heard, (std::vector<std::string>{"1:replaced+", "2:replaced", "1:discarded-", "2:discarded",
                                               "2:replaced"}));
}

TEST(ImageStore, AFollowerThatFailsLeavesNoPictureAndTheErrorGoesOn) {
    ImageStore store;
    const auto old = std::make_shared<Bitmap24>(4, 4);
    store.Replace(old);
    bool refuse = true;
    store.Follow([&](Change c) {
        if (c == Change::Replaced && refuse) {
            throw std::runtime_error("Impossible d'ouvrir le Presse-papiers");
        }
    });
    EXPECT_THROW(store.Replace(std::make_shared<Bitmap24>(8, 8), ReferenceSize{1024, 768}),
                 std::runtime_error);
    EXPECT_FALSE(store.HasImage());
    EXPECT_EQ(store.CapturedImage(), nullptr);
    refuse = false;
    store.Replace(old);
    EXPECT_EQ(store.CapturedImage(), old);
}

// --- The history of edits -----------------------------------------------------------------

// A picture whose every byte depends on its place and on `seed`.
std::shared_ptr<Bitmap24> Patterned(std::int32_t w, std::int32_t h, int seed) {
    auto picture = std::make_shared<Bitmap24>(w, h);
    for (std::int32_t y = 0; y < h; ++y) {
        std::uint8_t* row = picture->Row(y);
        for (std::int32_t x = 0; x < 3 * w; ++x) {
            row[x] = static_cast<std::uint8_t>(x * 7 + y * 13 + seed * 31);
        }
    }
    return picture;
}

// Runs an in-place edit as the window does: the step back first, then the pixels.
void EditInPlace(ImageStore& store, void (*edit)(Bitmap24&), bool selfInverse) {
    store.WillEditInPlace(edit, selfInverse);
    edit(*store.CapturedImage());
}

TEST(ImageStoreHistory, UndoAndRedoGiveBackEveryPictureByteForByte) {
    ImageStore store;
    std::vector<Change> heard;
    store.Follow([&](Change c) { heard.push_back(c); });
    store.Replace(Patterned(40, 30, 1), ReferenceSize::OfDesktop(1000, 700));
    EXPECT_FALSE(store.CanUndo());

    // Each state the edits go through, and what the followers hear when it comes back.
    std::vector<Bitmap24> states{*store.CapturedImage()};
    std::vector<Change> told; // told[i]: the change for the step from states[i] to states[i + 1]
    EditInPlace(store, Negate, true);
    states.push_back(*store.CapturedImage());
    told.push_back(Change::Restored);
    store.Replace(std::make_shared<Bitmap24>(CropCopy(*store.CapturedImage(), {3, 4, 33, 24})));
    states.push_back(*store.CapturedImage());
    told.push_back(Change::Replaced);
    EditInPlace(store, MakeGrey, false);
    states.push_back(*store.CapturedImage());
    told.push_back(Change::Restored);
    store.Replace(std::make_shared<Bitmap24>(CropCopy(*store.CapturedImage(), {1, 1, 11, 9})));
    states.push_back(*store.CapturedImage());
    told.push_back(Change::Replaced);
    EditInPlace(store, Negate, true);
    states.push_back(*store.CapturedImage());
    told.push_back(Change::Restored);

    // All the way back, all the way forward, then back again halfway.
    for (std::size_t i = states.size() - 1; i > 0; --i) {
        heard.clear();
        ASSERT_TRUE(store.Undo());
        EXPECT_EQ(*store.CapturedImage(), states[i - 1]) << "undo to state " << i - 1;
        EXPECT_EQ(heard, std::vector<Change>{told[i - 1]});
    }
    EXPECT_FALSE(store.Undo());
    for (std::size_t i = 1; i < states.size(); ++i) {
        heard.clear();
        ASSERT_TRUE(store.Redo());
        EXPECT_EQ(*store.CapturedImage(), states[i]) << "redo to state " << i;
        EXPECT_EQ(heard, std::vector<Change>{told[i - 1]});
    }
    EXPECT_FALSE(store.Redo());
    for (std::size_t i = states.size() - 1; i > 2; --i) {
        ASSERT_TRUE(store.Undo());
    }
    EXPECT_EQ(*store.CapturedImage(), states[2]);
    EXPECT_EQ(store.ReferenceWidth(), 1000.0) << "the grab's reference stays";

    // A new edit after undoing drops the steps forward.
    EditInPlace(store, Negate, true);
    EXPECT_FALSE(store.CanRedo());
    ASSERT_TRUE(store.Undo());
    EXPECT_EQ(*store.CapturedImage(), states[2]);
}

TEST(ImageStoreHistory, SelfInverseEditLetsTheCallerDetachThePictureFirst) {
    ImageStore store;
    store.Replace(Patterned(8, 8, 2), ReferenceSize::OfDesktop(8, 8));
    const auto picture = store.CapturedImage();
    EditInPlace(store, Negate, true);
    EXPECT_EQ(store.HistoryBytes(), 0u) << "the negative keeps no copy";
    const Bitmap24* detached = nullptr;
    Bitmap24 seen;
    ASSERT_TRUE(store.Undo([&](const Bitmap24& p) {
        detached = &p;
        seen = p; // as it was before the pixels change back
    }));
    EXPECT_EQ(detached, picture.get());
    Bitmap24 negated(*Patterned(8, 8, 2));
    Negate(negated);
    EXPECT_EQ(seen, negated);
    EXPECT_EQ(*store.CapturedImage(), *Patterned(8, 8, 2));
}

TEST(ImageStoreHistory, GrabAndDiscardStartAfresh) {
    for (const bool grab : {true, false}) {
        SCOPED_TRACE(grab ? "grab" : "discard");
        ImageStore store;
        store.Replace(Patterned(20, 20, 3), ReferenceSize::OfDesktop(20, 20));
        store.Replace(Patterned(10, 10, 4));
        EditInPlace(store, MakeGrey, false);
        ASSERT_TRUE(store.Undo());
        ASSERT_TRUE(store.CanUndo());
        ASSERT_TRUE(store.CanRedo());
        if (grab) {
            store.Replace(Patterned(30, 30, 5), ReferenceSize::OfDesktop(30, 30));
        } else {
            store.Discard();
        }
        EXPECT_FALSE(store.CanUndo());
        EXPECT_FALSE(store.CanRedo());
        EXPECT_EQ(store.HistoryBytes(), 0u);
        EXPECT_FALSE(store.Undo());
    }
}

TEST(ImageStoreHistory, BudgetGivesBackTheOldestFirst) {
    ImageStore store;
    const std::size_t one = Patterned(50, 40, 0)->SizeBytes();
    store.SetHistoryBudget(3 * one);
    store.Replace(Patterned(50, 40, 0), ReferenceSize::OfDesktop(50, 40));
    for (int i = 1; i <= 6; ++i) {
        store.Replace(Patterned(50, 40, i));
        EXPECT_LE(store.HistoryBytes(), 3 * one) << i;
    }
    EXPECT_EQ(store.HistorySteps(), 3u);
    // The three latest pictures come back, newest first; the older ones are gone.
    for (int i = 5; i >= 3; --i) {
        ASSERT_TRUE(store.Undo());
        EXPECT_EQ(*store.CapturedImage(), *Patterned(50, 40, i));
    }
    EXPECT_FALSE(store.Undo());
    // Undone steps move to the other side and still count.
    EXPECT_EQ(store.HistoryBytes(), 3 * one);

    // A picture larger than the whole budget cannot be kept: the history before it goes too.
    store.Replace(Patterned(50, 40, 7));
    EXPECT_EQ(store.HistorySteps(), 1u);
    store.SetHistoryBudget(one - 1);
    store.Replace(Patterned(50, 40, 8));
    EXPECT_FALSE(store.CanUndo());
    EXPECT_EQ(store.HistoryBytes(), 0u);

    // Steps without a picture are bounded in number.
    for (std::size_t i = 0; i < ImageStore::kHistorySteps + 10; ++i) {
        EditInPlace(store, Negate, true);
    }
    EXPECT_EQ(store.HistorySteps(), ImageStore::kHistorySteps);
}

} // namespace
} // namespace estampor
