// The grab command with a grabber that answers when the test says so, as a screenshot portal
// does: the old picture goes when the grab is asked for, the rest happens when the answer
// comes, and a second request while one is pending is ignored.
#include "app/MainWindow.h"
#include "tests/support/TestServices.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace estampor {
namespace {

// Keeps the callback of a request until the test calls Answer(). The stored callback doubles as
// the pending flag: Request() refuses while it is set, and Answer() empties it.
class HeldGrabber final : public platform::DesktopGrabber {
  public:
    HeldGrabber(std::vector<QRect>& requests, bool answersLater)
        : requests_(requests), answersLater_(answersLater) {}
    bool AnswersLater() const override { return answersLater_; }
    bool Request(const QRect& desktop, Done done) override {
        if (done_) {
            return false;
        }
        // Only accepted requests are recorded, so the length of the list counts the grabs really
        // begun.
        requests_.push_back(desktop);
        done_ = std::move(done);
        return true;
    }
    bool Pending() const override { return static_cast<bool>(done_); }
    // Needs a pending request, since it calls the stored callback without a check. The callback is
    // moved out and done_ emptied before the call, so Pending() is already false while the
    // callback runs and a new request would be accepted.
    void Answer(platform::GrabOutcome outcome) {
        Done done = std::move(done_);
        done_ = nullptr;
        done(std::move(outcome));
    }

  private:
    // Belongs to the fixture, so the record can be read without going through the grabber.
    std::vector<QRect>& requests_;
    bool answersLater_;
    Done done_;
};

class CaptureDesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        settingsPath_ = config_.filePath(QStringLiteral("estampor.ini"));
        platform::Services services = test::ServicesWithBoxes([this](const platform::BoxRecord& box) {
            // Message boxes are recorded and answered with false instead of being shown.
            boxes_.push_back(box);
            return false;
        });
        test::SettingsFileAt(services, &settingsPath_);
        // Begins left of zero, as a desktop does with a screen to the left of the primary one, so
        // a grab that assumed an origin of (0, 0) would be noticed.
        services.DesktopRect = [] { return QRect(-600, 0, 1200, 400); };
        services.MakeDesktopGrabber = [this] {
            // answersLater_ is read when the factory runs, so a test can change it after SetUp as
            // long as no grabber has been made.
            auto grabber = std::make_unique<HeldGrabber>(requests_, answersLater_);
            // The window receives ownership; the fixture keeps a plain pointer just to call
            // Answer().
            grabber_ = grabber.get();
            return grabber;
        };
        services.Clipboard.Publish = [this](std::shared_ptr<const Bitmap24> image) {
            // Copies the pixels, so later changes to the shared image cannot alter the record.
            published_.push_back(*image);
        };
        window_ = std::make_unique<MainWindow>(state_, std::move(services));
        window_->StartupShowEnded(); // resident: hidden, enabled
        old_ = std::make_shared<Bitmap24>(8, 8);
        state_.Image.Replace(old_);
        // Drops whatever was published during the set-up, so the tests count from zero.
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

    // Like a screenshot portal: the answer comes later and may be a refusal.
    bool answersLater_ = true;
    QTemporaryDir config_;
    QString settingsPath_;
    AppState state_;
    // A second owner of the first picture, which keeps it alive for comparison. A test that wants
    // to see it freed must reset this first.
    std::shared_ptr<Bitmap24> old_;
    std::vector<platform::BoxRecord> boxes_;
    std::vector<QRect> requests_;
    std::vector<Bitmap24> published_;
    HeldGrabber* grabber_ = nullptr;
    // Declared last and so destroyed first, while the state and the lists its services write to
    // still exist.
    std::unique_ptr<MainWindow> window_;
};

TEST_F(CaptureDesktopTest, PictureArrivingLaterIsStoredPublishedAndShownAndSecondRequestIsIgnored) {
    window_->TrayIconMessage(QSystemTrayIcon::Context);
    ASSERT_NE(grabber_, nullptr);
    EXPECT_EQ(requests_, std::vector<QRect>{QRect(-600, 0, 1200, 400)}) << "the whole virtual desktop";
    EXPECT_EQ(state_.Image.CapturedImage(), old_) << "the old picture stays until the new one is there";
    EXPECT_FALSE(window_->isVisible());

    window_->TrayIconMessage(QSystemTrayIcon::Context); // while the first is pending
    EXPECT_EQ(requests_.size(), 1u);

    Bitmap24 picture(1200, 400);
    // At three bytes a pixel this is the first byte of pixel 5 in row 7. A picture with one marked
    // byte differs from a blank one of the same size.
    picture.Row(7)[3 * 5] = 200;
    grabber_->Answer(Outcome(platform::GrabOutcome::Kind::Picture, picture));
    ASSERT_TRUE(state_.Image.HasImage());
    EXPECT_EQ(*state_.Image.CapturedImage(), picture);
    // The width of 1200 is kept as it is; only the height of 400 is below its minimum.
    EXPECT_EQ(state_.Image.ReferenceWidth(), 1200.0);
    EXPECT_EQ(state_.Image.ReferenceHeight(), 480.0) << "raised to 480";
    ASSERT_EQ(published_.size(), 1u);
    EXPECT_EQ(published_[0], picture);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_FALSE(window_->Preview()->MarkReady);
    EXPECT_TRUE(boxes_.empty());

    window_->TrayIconMessage(QSystemTrayIcon::Context); // answered: a new grab may be asked
    EXPECT_EQ(requests_.size(), 2u);
}

TEST_F(CaptureDesktopTest, CancelledGrabShowsNothingAndFailedOneShowsWhy) {
    window_->TrayIconMessage(QSystemTrayIcon::Context);
    ASSERT_NE(grabber_, nullptr);
    grabber_->Answer(Outcome(platform::GrabOutcome::Kind::Cancelled));
    EXPECT_EQ(state_.Image.CapturedImage(), old_) << "a cancelled grab keeps the old picture";
    EXPECT_FALSE(window_->isVisible());
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(published_.empty());

    // The cancelled grab must have left nothing pending, or this request would be ignored and
    // Answer() would have no callback.
    window_->TrayIconMessage(QSystemTrayIcon::Context);
    grabber_->Answer(Outcome(platform::GrabOutcome::Kind::Failed, {}, QStringLiteral("Capture refusée")));
    EXPECT_EQ(state_.Image.CapturedImage(), old_) << "a failed grab keeps the old picture";
    EXPECT_FALSE(window_->isVisible());
    EXPECT_TRUE(published_.empty());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].kind, platform::BoxKind::Error);
    // The grabber's error has no full stop; the box adds it.
    EXPECT_EQ(boxes_[0].text, QStringLiteral("Capture refusée."));
}

} // namespace
// A grabber that answers at once (X11) frees the old picture before it grabs, as the command's
// steps say, so a failed grab leaves no picture.
TEST_F(CaptureDesktopTest, AGrabberAnsweringAtOnceFreesTheOldPictureFirst) {
    answersLater_ = false;
    const std::weak_ptr<Bitmap24> old = old_;
    // With the fixture's own reference gone, the weak pointer expires as soon as the window's
    // state lets go of the picture.
    old_.reset();
    window_->TrayIconMessage(QSystemTrayIcon::Context);
    ASSERT_NE(grabber_, nullptr);
    // Looked at between the request and the answer, which shows that the picture is freed by
    // asking and not by the failure below.
    EXPECT_FALSE(state_.Image.HasImage());
    EXPECT_TRUE(old.expired());
    grabber_->Answer(Outcome(platform::GrabOutcome::Kind::Failed, {}, QStringLiteral("Capture refusée")));
    EXPECT_FALSE(state_.Image.HasImage());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].kind, platform::BoxKind::Error);
}

} // namespace estampor
