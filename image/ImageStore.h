#pragma once
// The one current picture, CapturedImage, with its presence flag and the size of the desktop it
// was grabbed from. Replace and Discard are the only ways to change it, so HasImage is true
// exactly while a picture is held. Followers (the clipboard, the preview) hear of every change.

#include "image/Bitmap24.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace estampor {

// The desktop's size at the last grab, never below 640 x 480.
struct ReferenceSize {
    double Width = 640.0;
    double Height = 480.0;
    // The size recorded for a desktop of width x height pixels.
    static ReferenceSize OfDesktop(std::int32_t width, std::int32_t height);
};

class ImageStore {
  public:
    enum class Change {
        Replaced,  // a new picture (grab, crop, reduction): published on the clipboard
        Discarded, // no picture any more
        Restored,  // an edit in place undone or redone: another picture, not published
    };
    // What an edit in place does to the picture; one that is its own inverse (the negative)
    // is undone by running it again, so the history keeps no copy for it.
    using InPlaceEdit = std::function<void(Bitmap24&)>;

    // Pictures the history may hold at most, in bytes: eight pictures of 3840 x 2160.
    static constexpr std::size_t kHistoryBudget = std::size_t{192} << 20;
    // Steps it may hold at most, whatever their size.
    static constexpr std::size_t kHistorySteps = 64;
    using Follower = std::function<void(Change)>;

    // The picture, or null. Shared so that a command that let events run (a question box, the
    // busy cursor) can hold the picture it works on and check it is still the current one.
    const std::shared_ptr<Bitmap24>& CapturedImage() const { return picture_; }
    bool HasImage() const { return picture_ != nullptr; }
    double ReferenceWidth() const { return reference_.Width; }
    double ReferenceHeight() const { return reference_.Height; }
    const ReferenceSize& Reference() const { return reference_; }

    // A grab: the picture and the desktop it came from. The history starts afresh.
    void Replace(std::shared_ptr<Bitmap24> picture, ReferenceSize reference);
    // An edit that makes a new picture (crop, reduction): the reference size stays, so the
    // picture keeps its size relative to the screen it came from. The old picture becomes the
    // step back.
    void Replace(std::shared_ptr<Bitmap24> picture);
    // Drops the picture and the history; does nothing (and tells nobody) when there is none.
    void Discard();

    // Called just before `edit` changes the current picture in place (after the clipboard let
    // go of it): records the step back, a copy of the picture unless the edit is its own inverse.
    void WillEditInPlace(InPlaceEdit edit, bool selfInverse);
    // One step back or forward. The picture of an edit that made a new one (crop, reduction) is
    // Replaced, so published again; that of an edit in place is Restored, not published. An edit
    // that is its own inverse runs again in place, after `beforeInPlace` (the clipboard lets go
    // of the picture). False when there is no such step.
    bool Undo(const std::function<void(const Bitmap24&)>& beforeInPlace = {});
    bool Redo(const std::function<void(const Bitmap24&)>& beforeInPlace = {});
    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }
    // Bytes of the pictures the history holds (the current one not counted), and its steps.
    std::size_t HistoryBytes() const;
    std::size_t HistorySteps() const { return undo_.size() + redo_.size(); }
    void SetHistoryBudget(std::size_t bytes) { budget_ = bytes; }

    // Followers run in the order they were added, after the change. When one throws (the
    // clipboard cannot be opened), the new picture is dropped again and the error goes on: a
    // producer that failed leaves no picture.
    // Returns the follower's number, for Unfollow.
    int Follow(Follower follower);
    void Unfollow(int follower);

  private:
    // One step: how to go across it, and the picture on its other side (none for an edit that
    // is its own inverse).
    struct Step {
        bool inPlace = false;
        InPlaceEdit selfInverse; // set for an edit that is undone by running it again
        std::shared_ptr<Bitmap24> picture;
    };

    void Tell(Change change);
    void Record(Step step);
    bool Cross(std::deque<Step>& from, std::deque<Step>& to,
               const std::function<void(const Bitmap24&)>& beforeInPlace);
    void ClearHistory();

    std::shared_ptr<Bitmap24> picture_;
    std::deque<Step> undo_; // oldest first
    std::deque<Step> redo_; // next step forward last
    std::size_t budget_ = kHistoryBudget;
    ReferenceSize reference_;
    std::vector<std::pair<int, Follower>> followers_;
    int nextFollower_ = 0;
};

} // namespace estampor
