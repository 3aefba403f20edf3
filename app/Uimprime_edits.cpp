#include "app/Uimprime.h"

#include "image/ImageEdits.h"
#include "platform/Desktop.h"
#include "platform/Messages.h"
#include "resample/resample.h"

#include <memory>
#include <utility>

namespace estampor {

namespace {

// The image a command may work on, or null: HasImage and the pointer agree except in a
// half-built state, and then there is nothing to edit.
std::shared_ptr<Bitmap24> CurrentImage(const AppState& state) {
    return state.HasImage ? state.CapturedImage : nullptr;
}

// Negative and grey: the hourglass, waiting events processed, then the pixel loop on the
// image current at that point (a tray grab or a print may have replaced or discarded the
// one there was when the command started), held by this command until the loop ends.
template <typename Edit> void EditInPlace(TImprime& window, Edit edit) {
    if (!window.State().HasImage) {
        return;
    }
    {
        platform::BusyCursor busy;
        if (const std::shared_ptr<Bitmap24> image = CurrentImage(window.State())) {
            // The clipboard shares the picture; what others paste stays as published.
            platform::KeepPublishedImage(*image);
            edit(*image);
        }
    }
    window.RepaintPreview();
}

// 75 %, 66 %, 50 %: a new image from Stretch with the filter of the settings. Stretch's
// errors leave the command before anything is replaced, published or repainted.
void Reduce(TImprime& window, Reduction reduction) {
    AppState& state = window.State();
    const std::shared_ptr<Bitmap24> source = CurrentImage(state);
    if (!source) {
        return;
    }
    const ImageSize size = ReducedSize(source->Width(), source->Height(), reduction);
    auto reduced = std::make_shared<Bitmap24>(Bitmap24::Uninitialized(size.Width, size.Height));
    const FilterRecord& filter = FilterFor(state.Settings.Filtre);
    Stretch(*source, *reduced, filter.weight, filter.support);
    state.CapturedImage = std::move(reduced);
    window.PublishCapturedImage();
    window.RepaintPreview();
}

} // namespace

void TImprime::CropClick() {
    if (!MarkReady) {
        return;
    }
    const std::shared_ptr<Bitmap24> source = CurrentImage(state_);
    if (!source) {
        return;
    }
    const ImageZone zone =
        MarkToImageZone(MarkStart.x(), MarkStart.y(), MarkEnd.x(), MarkEnd.y(), PreviewScale, PreviewOffsetX,
                        PreviewOffsetY, source->Width(), source->Height());
    state_.CapturedImage = std::make_shared<Bitmap24>(CropCopy(*source, zone));
    PublishCapturedImage();
    RepaintPreview();
}

void TImprime::NegativationClick() {
    EditInPlace(*this, Negate);
}

void TImprime::NOIRETBLANCClick() {
    EditInPlace(*this, MakeGrey);
}

void TImprime::SoixantequinzepourcentClick() {
    Reduce(*this, Reduction::SeventyFive);
}

void TImprime::soixantesixpourcentClick() {
    Reduce(*this, Reduction::SixtySix);
}

void TImprime::CinquantePourCentClick() {
    Reduce(*this, Reduction::Fifty);
}

} // namespace estampor
