#include "app/MainWindow.h"

#include "image/ImageEdits.h"
#include "platform/Messages.h"
#include "resample/resample.h"

#include <QKeySequence>
#include <QShortcut>

#include <memory>
#include <utility>

namespace estampor {

namespace {

// Negative and grey: the hourglass, waiting events processed, then the pixel loop on the
// image current at that point (a tray grab or a print may have replaced or discarded the
// one there was when the command started), held by this command until the loop ends.
// The step back is recorded just before the pixels change: the negative, its own inverse, as
// itself; the grey as a copy of the picture.
void EditInPlace(MainWindow& window, void (*edit)(Bitmap24&), bool selfInverse) {
    if (!window.State().Image.HasImage()) {
        return;
    }
    {
        platform::BusyCursor busy;
        if (const std::shared_ptr<Bitmap24> image = window.State().Image.CapturedImage()) {
            // The clipboard shares the picture; what others paste stays as published.
            window.Services().Clipboard.Keep(*image);
            window.State().Image.WillEditInPlace(edit, selfInverse);
            edit(*image);
        }
    }
    window.RepaintPreview();
}

// 75 %, 66 %, 50 %: a new image from Stretch with the filter of the settings. Stretch's
// errors leave the command before anything is replaced, published or repainted.
void Reduce(MainWindow& window, Reduction reduction) {
    AppState& state = window.State();
    const std::shared_ptr<Bitmap24> source = state.Image.CapturedImage();
    if (!source) {
        return;
    }
    const ImageSize size = ReducedSize(source->Width(), source->Height(), reduction);
    auto reduced = std::make_shared<Bitmap24>(Bitmap24::Uninitialized(size.Width, size.Height));
    const FilterRecord& filter = FilterFor(state.Settings.Filtre);
    Stretch(*source, *reduced, filter.weight, filter.support);
    state.Image.Replace(std::move(reduced));
    window.RepaintPreview();
}

} // namespace

void MainWindow::CropCommand() {
    const PreviewBox& preview = *previewArea_;
    if (!preview.MarkReady) {
        return;
    }
    const std::shared_ptr<Bitmap24> source = state_.Image.CapturedImage();
    if (!source) {
        return;
    }
    const ImageZone zone = MarkToImageZone(preview.MarkStart.x(), preview.MarkStart.y(), preview.MarkEnd.x(),
                                           preview.MarkEnd.y(), preview.PreviewScale, preview.PreviewOffsetX,
                                           preview.PreviewOffsetY, source->Width(), source->Height());
    // A mark without area (a click without a drag, a line, a zone off the picture) is no mark:
    // cropping to it would throw the picture away.
    if (zone.Width() <= 0 || zone.Height() <= 0) {
        return;
    }
    state_.Image.Replace(std::make_shared<Bitmap24>(CropCopy(*source, zone)));
    RepaintPreview();
}

void MainWindow::NegativeCommand() {
    EditInPlace(*this, Negate, true);
}

void MainWindow::GreyCommand() {
    EditInPlace(*this, MakeGrey, false);
}

// Undo and redo give each edit's picture back as the edit left the clipboard: a crop or a
// reduction undone or redone publishes the picture it brings, a negative or a grey does not.
void MainWindow::UndoCommand() {
    if (state_.Image.Undo([this](const Bitmap24& picture) { services_.Clipboard.Keep(picture); })) {
        RepaintPreview();
    }
}

void MainWindow::RedoCommand() {
    if (state_.Image.Redo([this](const Bitmap24& picture) { services_.Clipboard.Keep(picture); })) {
        RepaintPreview();
    }
}

void MainWindow::AddUndoShortcuts() {
    const auto bind = [this](const QKeySequence& keys, void (MainWindow::*command)()) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this,
                [this, command] { RunCommand([this, command] { (this->*command)(); }); });
    };
    bind(QKeySequence(Qt::CTRL | Qt::Key_Z), &MainWindow::UndoCommand);
    bind(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &MainWindow::RedoCommand);
    bind(QKeySequence(Qt::CTRL | Qt::Key_Y), &MainWindow::RedoCommand);
}

void MainWindow::Reduce75Command() {
    Reduce(*this, Reduction::SeventyFive);
}

void MainWindow::Reduce66Command() {
    Reduce(*this, Reduction::SixtySix);
}

void MainWindow::Reduce50Command() {
    Reduce(*this, Reduction::Fifty);
}

} // namespace estampor
