#include "platform/X11ScreenReader.h"

#include "platform/PixelPacking.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <string>

namespace estampor::platform {

namespace {

// Xlib reports protocol errors through one process-wide handler; while a request of ours may
// fail, a handler that only records the error is installed and the previous one put back.
int g_trappedError = 0;

int RecordError(Display*, XErrorEvent* event) {
    g_trappedError = event->error_code;
    return 0;
}

class ErrorTrap {
  public:
    explicit ErrorTrap(Display* display) : display_(display) {
        XSync(display_, False);
        g_trappedError = 0;
        previous_ = XSetErrorHandler(RecordError);
    }
    ~ErrorTrap() { XSetErrorHandler(previous_); }
    // Waits for the server's answer to everything sent so far; the error code or 0.
    int Finish() {
        XSync(display_, False);
        return g_trappedError;
    }

  private:
    Display* display_;
    int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

const char kRefused[] = "L'affichage a refusé la lecture de l'écran";

#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;
#endif

} // namespace

X11ScreenReader::X11ScreenReader(const char* displayName, Transfer transfer) {
    display_ = XOpenDisplay(displayName);
    if (display_ == nullptr) {
        throw GrabError("Impossible de se connecter à l'affichage X pour lire l'écran");
    }
    // A rootless X server of a Wayland compositor answers with a black root window; saying so
    // is better than handing back a black picture.
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (XQueryExtension(display_, "XWAYLAND", &opcode, &event, &error)) {
        XCloseDisplay(display_);
        display_ = nullptr;
        throw GrabError("La capture de l'écran n'est pas possible sur un bureau Wayland");
    }
    const int screen = DefaultScreen(display_);
    root_ = RootWindow(display_, screen);
    rootWidth_ = DisplayWidth(display_, screen);
    rootHeight_ = DisplayHeight(display_, screen);
    Visual* visual = DefaultVisual(display_, screen);
    if (visual->c_class != TrueColor && visual->c_class != DirectColor) {
        XCloseDisplay(display_);
        display_ = nullptr;
        throw GrabError("La capture de l'écran demande un affichage en couleurs vraies");
    }
    shmUsable_ = transfer == Transfer::Automatic && XShmQueryExtension(display_);
}

X11ScreenReader::~X11ScreenReader() {
    ReleaseSegment();
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
}

void X11ScreenReader::ReleaseSegment() {
    auto* info = static_cast<XShmSegmentInfo*>(shmInfo_);
    if (shmImage_ != nullptr) {
        XShmDetach(display_, info);
        XSync(display_, False);
        XDestroyImage(shmImage_); // frees only the XImage record; data is the segment
        shmImage_ = nullptr;
    }
    if (info != nullptr) {
        if (info->shmaddr != nullptr && info->shmaddr != reinterpret_cast<char*>(-1)) {
            shmdt(info->shmaddr);
        }
        delete info;
        shmInfo_ = nullptr;
    }
}

bool X11ScreenReader::EnsureSegment(std::int32_t width, std::int32_t height) {
    if (shmImage_ != nullptr && shmImage_->width == width && shmImage_->height >= height) {
        return true;
    }
    ReleaseSegment();
    const int screen = DefaultScreen(display_);
    auto* info = new XShmSegmentInfo{};
    shmInfo_ = info;
    shmImage_ = XShmCreateImage(display_, DefaultVisual(display_, screen),
                                static_cast<unsigned>(DefaultDepth(display_, screen)), ZPixmap, nullptr, info,
                                static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (shmImage_ == nullptr) {
        ReleaseSegment();
        return false;
    }
    const std::size_t bytes =
        static_cast<std::size_t>(shmImage_->bytes_per_line) * static_cast<std::size_t>(height);
    info->shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (info->shmid < 0) {
        XDestroyImage(shmImage_);
        shmImage_ = nullptr;
        ReleaseSegment();
        return false;
    }
    info->shmaddr = static_cast<char*>(shmat(info->shmid, nullptr, 0));
    shmImage_->data = info->shmaddr;
    info->readOnly = False;
    int error = 0;
    if (info->shmaddr != reinterpret_cast<char*>(-1)) {
        ErrorTrap trap(display_);
        XShmAttach(display_, info);
        error = trap.Finish();
    } else {
        error = -1;
    }
    // Marked for removal once both sides are attached: the kernel frees it when the last one
    // detaches, even if this process dies.
    shmctl(info->shmid, IPC_RMID, nullptr);
    if (error != 0) {
        // A remote server cannot attach our memory: stay with XGetImage from now on.
        XDestroyImage(shmImage_);
        shmImage_ = nullptr;
        ReleaseSegment();
        return false;
    }
    return true;
}

void X11ScreenReader::Grab(std::int32_t x, std::int32_t y, Bitmap24& target) {
    const std::int32_t width = target.Width();
    const std::int32_t height = target.Height();
    if (width == 0 || height == 0) {
        return;
    }
    if (x < 0 || y < 0 || width > rootWidth_ - x || height > rootHeight_ - y) {
        throw GrabError(kRefused);
    }
    PreferLargePages(target);
    if (shmUsable_ && EnsureSegment(width, StripRows(width, height))) {
        // Band by band through the one small segment: the picture is the only full-size
        // buffer of the grab.
        const int segmentRows = shmImage_->height;
        bool done = true;
        {
            ErrorTrap trap(display_);
            for (std::int32_t top = 0; top < height && done; top += segmentRows) {
                shmImage_->height = std::min(segmentRows, height - top);
                done = XShmGetImage(display_, root_, shmImage_, x, y + top, AllPlanes) != 0;
                if (done) {
                    Convert(*shmImage_, target, top, shmImage_->height);
                }
            }
            shmImage_->height = segmentRows;
            done = trap.Finish() == 0 && done;
        }
        if (done) {
            return;
        }
        shmUsable_ = false;
        ReleaseSegment();
    }
    XImage* image = nullptr;
    {
        ErrorTrap trap(display_);
        image = XGetImage(display_, root_, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                          AllPlanes, ZPixmap);
        if (trap.Finish() != 0 && image != nullptr) {
            XDestroyImage(image);
            image = nullptr;
        }
    }
    if (image == nullptr) {
        throw GrabError(kRefused);
    }
    try {
        Convert(*image, target, 0, height);
    } catch (...) {
        XDestroyImage(image);
        throw;
    }
    XDestroyImage(image);
}

void X11ScreenReader::Warm() {
    if (!shmUsable_ || rootWidth_ <= 0 || rootHeight_ <= 0) {
        return;
    }
    // One band of the screen: the segment is attached, its pages are in memory and the
    // conversion's code is loaded before the first press.
    const std::int32_t rows = StripRows(rootWidth_, rootHeight_);
    Bitmap24 band = Bitmap24::Uninitialized(rootWidth_, rows);
    Grab(0, 0, band);
    // A screen's worth of large pages, taken and given back: the first ones the kernel hands
    // out can take several times the grab itself to gather, and a grab then finds them free.
    try {
        Bitmap24 picture = Bitmap24::Uninitialized(rootWidth_, rootHeight_);
        PreferLargePages(picture);
    } catch (const std::bad_alloc&) {
        // Short of memory now: the grab gathers its pages itself.
    }
}

std::int32_t X11ScreenReader::StripRows(std::int32_t width, std::int32_t height) {
    const std::int32_t rows = static_cast<std::int32_t>(kStripBytes / (static_cast<std::size_t>(width) * 4));
    return std::clamp(rows, 1, height);
}

void X11ScreenReader::PreferLargePages(Bitmap24& target) {
    // A picture is written once from end to end: in 2 MB pages that is a dozen page faults
    // instead of thousands. Its buffer is a mapping of its own (large blocks are); the advice
    // covers its whole pages.
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    if (target.SizeBytes() < (4u << 20)) {
        return;
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(target.Data()) & ~(page - 1);
    const std::uintptr_t end =
        (reinterpret_cast<std::uintptr_t>(target.Data()) + target.SizeBytes() + page - 1) & ~(page - 1);
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    // The ends of the mapping that no large page covers are filled in one call rather than
    // one fault per page (a no-op before Linux 5.14).
    madvise(reinterpret_cast<void*>(begin), end - begin, kPopulateWrite);
}

void X11ScreenReader::Convert(const XImage& image, Bitmap24& target, std::int32_t top,
                              std::int32_t rows) const {
    const std::int32_t width = target.Width();
    const bool hostLittle = std::endian::native == std::endian::little;
    const bool imageLittle = image.byte_order == LSBFirst;
    const auto* base = reinterpret_cast<const std::uint8_t*>(image.data);
    const std::size_t sourceStride = static_cast<std::size_t>(image.bytes_per_line);
    if (image.bits_per_pixel == 32 && imageLittle && hostLittle && image.red_mask == 0xFF0000 &&
        image.green_mask == 0x00FF00 && image.blue_mask == 0x0000FF) {
        for (std::int32_t row = 0; row < rows; ++row) {
            PackBgrxRow(base + sourceStride * static_cast<std::size_t>(row), target.Row(top + row), width);
        }
        return;
    }
    if (image.bits_per_pixel != 16 && image.bits_per_pixel != 24 && image.bits_per_pixel != 32) {
        throw GrabError("La capture de l'écran demande un affichage en couleurs vraies");
    }
    const TrueColorLayout layout{
        static_cast<std::uint32_t>(image.red_mask), static_cast<std::uint32_t>(image.green_mask),
        static_cast<std::uint32_t>(image.blue_mask), image.bits_per_pixel / 8, !imageLittle};
    for (std::int32_t row = 0; row < rows; ++row) {
        PackTrueColorRow(base + sourceStride * static_cast<std::size_t>(row), target.Row(top + row), width,
                         layout);
    }
}

} // namespace estampor::platform
