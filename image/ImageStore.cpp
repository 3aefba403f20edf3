#include "image/ImageStore.h"

#include <utility>

namespace estampor {

ReferenceSize ReferenceSize::OfDesktop(std::int32_t width, std::int32_t height) {
    return {width < 640 ? 640.0 : static_cast<double>(width),
            height < 480 ? 480.0 : static_cast<double>(height)};
}

void ImageStore::Replace(std::shared_ptr<Bitmap24> picture, ReferenceSize reference) {
    reference_ = reference;
    Replace(std::move(picture));
}

void ImageStore::Replace(std::shared_ptr<Bitmap24> picture) {
    if (!picture) {
        Discard();
        return;
    }
    picture_ = std::move(picture);
    try {
        Tell(Change::Replaced);
    } catch (...) {
        picture_.reset();
        throw;
    }
}

void ImageStore::Discard() {
    if (!picture_) {
        return;
    }
    picture_.reset();
    Tell(Change::Discarded);
}

int ImageStore::Follow(Follower follower) {
    followers_.emplace_back(nextFollower_, std::move(follower));
    return nextFollower_++;
}

void ImageStore::Unfollow(int follower) {
    std::erase_if(followers_, [follower](const auto& entry) { return entry.first == follower; });
}

void ImageStore::Tell(Change change) {
    // A copy: a follower may add or remove followers.
    const auto followers = followers_;
    for (const auto& entry : followers) {
        entry.second(change);
    }
}

} // namespace estampor
