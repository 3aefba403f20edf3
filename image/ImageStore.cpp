/*
 * Holds the current picture between two stacks of steps, and tells the followers when it is
 * replaced, discarded or restored. A new picture takes the old one's place first, then the
 * followers are told, and only after that does the old one become a step back. An edit in place is
 * recorded beforehand, while the pixels are still unchanged. Undo and Redo run the same crossing
 * with the stacks swapped.
 */
#include "image/ImageStore.h"

#include <utility>

namespace estampor {

ReferenceSize ReferenceSize::OfDesktop(std::int32_t width, std::int32_t height) {
    return {width < 640 ? 640.0 : static_cast<double>(width),
            height < 480 ? 480.0 : static_cast<double>(height)};
}

void ImageStore::Replace(std::shared_ptr<Bitmap24> picture, ReferenceSize reference) {
    reference_ = reference;
    ClearHistory();
    Replace(std::move(picture));
    // The inner Replace has just recorded the previous picture as a step back; a grab starts with
    // no history, so that step goes too.
    ClearHistory();
}

void ImageStore::Replace(std::shared_ptr<Bitmap24> picture) {
    if (!picture) {
        Discard();
        return;
    }
    std::shared_ptr<Bitmap24> old = std::exchange(picture_, std::move(picture));
    try {
        Tell(Change::Replaced);
    } catch (...) {
        // The old picture is not put back: it goes with the local `old`. With no picture left no
        // step could be crossed, hence the emptied history.
        picture_.reset();
        ClearHistory();
        throw;
    }
    if (old) {
        Record({false, {}, std::move(old)});
    }
}

void ImageStore::Discard() {
    ClearHistory();
    if (!picture_) {
        return;
    }
    picture_.reset();
    Tell(Change::Discarded);
}

void ImageStore::WillEditInPlace(InPlaceEdit edit, bool selfInverse) {
    if (!picture_) {
        return;
    }
    if (selfInverse) {
        Record({true, std::move(edit), nullptr});
    } else {
        Record({true, {}, std::make_shared<Bitmap24>(*picture_)});
    }
}

std::size_t ImageStore::HistoryBytes() const {
    std::size_t bytes = 0;
    for (const auto* steps : {&undo_, &redo_}) {
        for (const Step& step : *steps) {
            bytes += step.picture ? step.picture->SizeBytes() : 0;
        }
    }
    return bytes;
}

void ImageStore::Record(Step step) {
    redo_.clear();
    // A picture larger than the whole budget cannot be taken back: the history before it
    // would lead nowhere, so it goes too.
    if (step.picture && step.picture->SizeBytes() > budget_) {
        undo_.clear();
        return;
    }
    undo_.push_back(std::move(step));
    // The oldest steps go first.
    while (undo_.size() > kHistorySteps || HistoryBytes() > budget_) {
        undo_.pop_front();
    }
}

bool ImageStore::Cross(std::deque<Step>& from, std::deque<Step>& to,
                       const std::function<void(const Bitmap24&)>& beforeInPlace) {
    if (from.empty() || !picture_) {
        return false;
    }
    Step step = std::move(from.back());
    from.pop_back();
    if (step.selfInverse) {
        if (beforeInPlace) {
            beforeInPlace(*picture_);
        }
        step.selfInverse(*picture_);
        Tell(Change::Restored);
        to.push_back(std::move(step));
        return true;
    }
    std::shared_ptr<Bitmap24> other = std::exchange(picture_, std::move(step.picture));
    // The step now holds the picture just left, so the same step can cross back from the other
    // stack.
    step.picture = std::move(other);
    const bool inPlace = step.inPlace;
    to.push_back(std::move(step));
    Tell(inPlace ? Change::Restored : Change::Replaced);
    return true;
}

bool ImageStore::Undo(const std::function<void(const Bitmap24&)>& beforeInPlace) {
    return Cross(undo_, redo_, beforeInPlace);
}

bool ImageStore::Redo(const std::function<void(const Bitmap24&)>& beforeInPlace) {
    return Cross(redo_, undo_, beforeInPlace);
}

void ImageStore::ClearHistory() {
    undo_.clear();
    redo_.clear();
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
    // A follower removed during this round is still called in it; one added is first called at the
    // next change.
    for (const auto& entry : followers) {
        entry.second(change);
    }
}

} // namespace estampor
