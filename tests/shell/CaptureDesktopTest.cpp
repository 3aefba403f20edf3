// The grab command with a grabber that answers when the test says so, as a screenshot portal
// does: the old picture goes when the grab is asked for, the rest happens when the answer
// comes, and a second request while one is pending is ignored.
#include "app/Uimprime.h"
#include "tests/support/TestServices.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace estampor {
namespace {

// Keeps the callback of a request until the test calls Answer, so that a test can look at the
// window while the grab is still open.
class HeldGrabber final : public platform::Grabber {
  public:
    // The list belongs to the fixture, so the requests can be read there without going through the
    // grabber.
    explicit HeldGrabber(std::vector<QRect>& requests) : requests_(requests) {}
    bool Request(const QRect& desktop, Done done) override {
        // One request at a time: a held callback means the last one is unanswered. A refused
        // request is not recorded.
        if (done_) {
            return false;
        }
        requests_.push_back(desktop);
        done_ = std::move(done);
        return true;
    }
    bool Pending() const override { return static_cast<bool>(done_); }
    void Answer(platform::GrabOutcome outcome) {
        // Needs a pending request. The callback is taken out and the member cleared before the
        // call, so Pending is already false while it runs and the callback may ask for another
        // grab. The explicit nullptr is needed because a moved-from callable need not be empty.
        Done done = std::move(done_);
        done_ = nullptr;
        done(std::move(outcome));
    }

  private:
    std::vector<QRect>& requests_;
    Done done_;
};

class CaptureDesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        platform::Services services = fakes::ServicesWithBoxes([this](const platform::BoxRecord& box) {
            boxes_.push_back(box);
            return false;
        });
        // Starts left of the origin, as with a second screen on that side, so a grab that began at
        // 0 would be noticed.
        services.DesktopRect = [] { return QRect(-600, 0, 1200, 400); };
        services.MakeGrabber = [this] {
            auto grabber = std::make_unique<HeldGrabber>(requests_);
            // The window takes over the grabber; the plain pointer kept here is only for answering
            // it and stays null until the window asks for one.
            grabber_ = grabber.get();
            return grabber;
        };
        services.Clipboard.Publish = [this](std::shared_ptr<const Bitmap24> image) {
            // Stores a copy, so later changes to the image do not alter what was recorded.
            published_.push_back(*image);
        };
        window_ = std::make_unique<TImprime>(state_, std::move(services));
        window_->Timer1Timer(); // resident: hidden, enabled
        // An old picture, so that the tests can see it go.
        state_.Image.Replace(std::make_shared<Bitmap24>(8, 8));
        // Drops whatever the setup itself published; the tests count from zero.
        published_.clear();
    }

    static platform::GrabOutcome Outcome(platform::GrabOutcome::Kind kind, Bitmap24 picture = {},
                                         QString error = {}) {
        platform::GrabOutcome outcome;
        outcome.kind = kind;
        outcome.picture = std::move(picture);
        outcome.error = std::move(error);
        return outcome;
    }

    QTemporaryDir config_;
    AppState state_;
    std::vector<platform::BoxRecord> boxes_;
    std::vector<QRect> requests_;
    std::vector<Bitmap24> published_;
    HeldGrabber* grabber_ = nullptr;
    // Declared last and so destroyed first, while the state and the lists its callbacks write to
    // still exist.
    std::unique_ptr<TImprime> window_;
};

TEST_F(CaptureDesktopTest, PictureArrivingLaterIsStoredPublishedAndShownAndSecondRequestIsIgnored) {
    window_->TrayIconMessage(QSystemTrayIcon::Context);
    ASSERT_NE(grabber_, nullptr);
    EXPECT_EQ(requests_, std::vector<QRect>{QRect(-600, 0, 1200, 400)}) << "the whole virtual desktop";
    EXPECT_FALSE(state_.Image.HasImage()) << "the old picture goes when the grab is asked for";
    EXPECT_FALSE(window_->isVisible());

    window_->TrayIconMessage(QSystemTrayIcon::Context); // while the first is pending
    EXPECT_EQ(requests_.size(), 1u);

    Bitmap24 picture(1200, 400);
    // Three bytes a pixel: 3 * 5 is the first byte of the sixth pixel in the row. This one mark
    // tells the picture from a blank one of the same size.
    picture.Row(7)[3 * 5] = 200;
    grabber_->Answer(Outcome(platform::GrabOutcome::Kind::Picture, picture));
    ASSERT_TRUE(state_.Image.HasImage());
    EXPECT_EQ(*state_.Image.CapturedImage(), picture);
    // Only the reference height is raised; the stored picture keeps its 400 rows.
    EXPECT_EQ(state_.Image.ReferenceWidth(), 1200.0);
    EXPECT_EQ(state_.Image.ReferenceHeight(), 480.0) << "raised to 480";
    ASSERT_EQ(published_.size(), 1u);
    EXPECT_EQ(published_[0], picture);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_FALSE(window_->PaintBox1->MarkReady);
    EXPECT_TRUE(boxes_.empty());

    window_->TrayIconMessage(QSystemTrayIcon::Context); // answered: a new grab may be asked
    EXPECT_EQ(requests_.size(), 2u);
}

TEST_F(CaptureDesktopTest, CancelledGrabShowsNothingAndFailedOneShowsWhy) {
    window_->TrayIconMessage(QSystemTrayIcon::Context);
    ASSERT_NE(grabber_, nullptr);
    // Cancelling is the user's own choice, so there is no message, but the old picture is gone all
    // the same.
    grabber_->Answer(Outcome(platform::GrabOutcome::Kind::Cancelled));
    EXPECT_FALSE(state_.Image.HasImage());
    EXPECT_FALSE(window_->isVisible());
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(published_.empty());

    // A cancelled grab counts as answered, so the next request is accepted.
    window_->TrayIconMessage(QSystemTrayIcon::Context);
    grabber_->Answer(Outcome(platform::GrabOutcome::Kind::Failed, {}, QStringLiteral("Capture refusée")));
    EXPECT_FALSE(state_.Image.HasImage());
    EXPECT_FALSE(window_->isVisible());
    EXPECT_TRUE(published_.empty());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].kind, platform::BoxKind::Error);
    // The grabber's text comes without a full stop; the box adds it.
    EXPECT_EQ(boxes_[0].text, QStringLiteral("Capture refusée."));
}

} // namespace
} // namespace estampor
