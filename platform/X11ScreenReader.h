#pragma once
// Grab of the X11 root window. Qt-free: the benchmark drives it on its own connection.
// MIT-SHM when the server offers it: the screen comes band by band through one small segment
// kept attached between grabs; plain XGetImage otherwise.

#include "platform/ScreenReader.h"

#include <cstddef>
#include <cstdint>

typedef struct _XDisplay Display;
struct _XImage;

namespace estampor::platform {

class X11ScreenReader final : public ScreenReader {
  public:
    enum class Transfer { Automatic, PlainOnly };

    // Opens its own connection to `displayName` (nullptr: $DISPLAY). Throws GrabError when
    // the display cannot be opened or is not a true-colour screen.
    explicit X11ScreenReader(const char* displayName = nullptr, Transfer transfer = Transfer::Automatic);
    ~X11ScreenReader() override;
    X11ScreenReader(const X11ScreenReader&) = delete;
    X11ScreenReader& operator=(const X11ScreenReader&) = delete;

    void Grab(std::int32_t x, std::int32_t y, Bitmap24& target) override;
    void Warm() override;

    // Bytes of screen one band of the shared segment holds. The segment stays resident for
    // the program's life; 1 MB is also the fastest band measured at 3840 x 2160 (it stays in
    // the cache between the server's copy and the conversion).
    static constexpr std::size_t kStripBytes = 1u << 20;

    std::int32_t RootWidth() const { return rootWidth_; }
    std::int32_t RootHeight() const { return rootHeight_; }
    bool UsesSharedMemory() const { return shmUsable_; }

  private:
    bool EnsureSegment(std::int32_t width, std::int32_t height);
    void ReleaseSegment();
    void Convert(const _XImage& image, Bitmap24& target, std::int32_t top, std::int32_t rows) const;
    static std::int32_t StripRows(std::int32_t width, std::int32_t height);
    static void PreferLargePages(Bitmap24& target);

    Display* display_ = nullptr;
    unsigned long root_ = 0;
    std::int32_t rootWidth_ = 0;
    std::int32_t rootHeight_ = 0;
    bool shmUsable_ = false;
    // The shared segment of one band, reused while grabs keep the same width.
    _XImage* shmImage_ = nullptr;
    void* shmInfo_ = nullptr;
};

} // namespace estampor::platform
