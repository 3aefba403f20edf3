#pragma once
// The system clipboard as the window uses it: the picture put there, kept as published while
// the window goes on editing its own.

#include "image/Bitmap24.h"
#include "platform/ClipboardPicture.h"

#include <QPointer>

#include <memory>

namespace estampor::platform {

class SystemClipboard {
  public:
    // Empties the system clipboard, whoever owns it.
    void Clear();
    // Puts `image` on the clipboard; other programs paste it as image/png, image/bmp... The
    // clipboard shares the picture instead of copying it: call Keep before changing it in
    // place, so that what others paste stays the picture as it was published.
    void Publish(std::shared_ptr<const Bitmap24> image);
    void Keep(const Bitmap24& image);
    // The program no longer holds the published picture (discarded): the clipboard keeps only
    // its compressed file, so that the picture's memory goes now.
    void Release();
    // Loads and runs once, on a tiny picture and without touching the clipboard, what the first
    // publication needs (the PNG compressor, its worker thread).
    static void Warm();

  private:
    // The picture last put on the clipboard; null once the clipboard dropped it.
    QPointer<ClipboardPicture> published_;
};

} // namespace estampor::platform
