// The store of the one picture: HasImage follows the picture by construction, the reference
// size belongs to the grab, and followers hear of every change after it happened.
#include "image/ImageStore.h"

#include <gtest/gtest.h>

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
    // Without a size argument Replace keeps the reference already stored, so the 10 x 20 crop is
    // still measured against 800 x 600.
    store.Replace(cropped);
    EXPECT_EQ(store.CapturedImage(), cropped);
    EXPECT_EQ(store.ReferenceWidth(), 800.0) << "the reference size is set by the grab alone";
    EXPECT_EQ(store.ReferenceHeight(), 600.0);

    store.Replace(nullptr); // replacing by nothing is a discard, never "HasImage without a picture"
    EXPECT_FALSE(store.HasImage());
    // The store is filled again because the null Replace has emptied it, and Discard needs a
    // picture to remove.
    store.Replace(cropped);
    store.Discard();
    EXPECT_FALSE(store.HasImage());
    EXPECT_EQ(store.CapturedImage(), nullptr);
}

TEST(ImageStore, FollowersHearEachChangeAfterItInTheirOrder) {
    ImageStore store;
    std::vector<std::string> heard;
    // The follower reads the store during the call, so the "+" or "-" shows the state it finds:
    // "replaced+" and "discarded-" are possible only if the store changes before it notifies. The
    // returned number is the handle for Unfollow.
    const int first = store.Follow([&](Change c) {
        heard.push_back(std::string("1:") + (c == Change::Replaced ? "replaced" : "discarded") +
                        (store.HasImage() ? "+" : "-"));
    });
    store.Follow([&](Change c) { heard.push_back(c == Change::Replaced ? "2:replaced" : "2:discarded"); });

    store.Discard(); // nothing to discard: nobody is told
    EXPECT_TRUE(heard.empty());
    store.Replace(std::make_shared<Bitmap24>(2, 2));
    store.Discard();
    // From here only the second follower is left, which is why the last Replace adds "2:replaced"
    // alone to the expected list.
    store.Unfollow(first);
    store.Replace(std::make_shared<Bitmap24>(2, 2));
    EXPECT_EQ(heard, (std::vector<std::string>{"1:replaced+", "2:replaced", "1:discarded-", "2:discarded",
                                               "2:replaced"}));
}

TEST(ImageStore, AFollowerThatFailsLeavesNoPictureAndTheErrorGoesOn) {
    ImageStore store;
    const auto old = std::make_shared<Bitmap24>(4, 4);
    // The old picture goes in before the refusing follower exists, so it is accepted. The later
    // failure then has to clear a store that already held something, rather than fall back to this
    // picture.
    store.Replace(old);
    bool refuse = true;
    store.Follow([&](Change c) {
        // Only a Replaced change is refused; a Discarded one passes without throwing.
        if (c == Change::Replaced && refuse) {
            throw std::runtime_error("Impossible d'ouvrir le Presse-papiers");
        }
    });
    EXPECT_THROW(store.Replace(std::make_shared<Bitmap24>(8, 8), ReferenceSize{1024, 768}),
                 std::runtime_error);
    EXPECT_FALSE(store.HasImage());
    EXPECT_EQ(store.CapturedImage(), nullptr);
    // The follower is still registered and sees this flag by reference, so the next Replace
    // succeeds and shows the store stays usable after a failure.
    refuse = false;
    store.Replace(old);
    EXPECT_EQ(store.CapturedImage(), old);
}

} // namespace
} // namespace estampor
