#pragma once
// The one current picture, CapturedImage, with its presence flag and the size of the desktop it
// was grabbed from. Replace and Discard are the only ways to change it, so HasImage is true
// exactly while a picture is held. Followers (the clipboard, the preview) hear of every change.

#include "image/Bitmap24.h"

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
    };
    using Follower = std::function<void(Change)>;

    // The picture, or null. Shared so that a command that let events run (a question box, the
    // busy cursor) can hold the picture it works on and check it is still the current one.
    const std::shared_ptr<Bitmap24>& CapturedImage() const { return picture_; }
    bool HasImage() const { return picture_ != nullptr; }
    double ReferenceWidth() const { return reference_.Width; }
    double ReferenceHeight() const { return reference_.Height; }
    const ReferenceSize& Reference() const { return reference_; }

    // A grab: the picture and the desktop it came from.
    void Replace(std::shared_ptr<Bitmap24> picture, ReferenceSize reference);
    // An edit that makes a new picture (crop, reduction): the reference size stays, so the
    // picture keeps its size relative to the screen it came from.
    void Replace(std::shared_ptr<Bitmap24> picture);
    // Drops the picture; does nothing (and tells nobody) when there is none.
    void Discard();

    // Followers run in the order they were added, after the change. When one throws (the
    // clipboard cannot be opened), the new picture is dropped again and the error goes on: a
    // producer that failed leaves no picture.
    // Returns the follower's number, for Unfollow.
    int Follow(Follower follower);
    void Unfollow(int follower);

  private:
    void Tell(Change change);

    std::shared_ptr<Bitmap24> picture_;
    ReferenceSize reference_;
    std::vector<std::pair<int, Follower>> followers_;
    int nextFollower_ = 0;
};

} // namespace estampor
