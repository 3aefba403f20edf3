#include "platform/ClipboardPicture.h"

#include "platform/PictureEncoding.h"

#include <QImage>
#include <QThreadPool>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace estampor::platform {

namespace {
const QString kPng = QStringLiteral("image/png");
const QString kBmp = QStringLiteral("image/bmp");
const QString kQtImage = QStringLiteral("application/x-qt-image");

// A paste that comes while the PNG is still being compressed waits this long for it, then
// gets a stored (uncompressed) PNG written at once instead.
constexpr auto kPngWait = std::chrono::milliseconds(8);

// How long a file made for one reader is kept for the next; the transfers in progress hold it
// as long as they need.
constexpr auto kBmpKept = std::chrono::seconds(2);

// Niceness of the compressing threads.
constexpr int kEncoderNice = 10;

// Threads of their own, so that lowering their priority touches no one else's work; waited
// for at exit.
QThreadPool& EncoderThreads() {
    static QThreadPool pool;
    pool.setMaxThreadCount(2);
    return pool;
}
} // namespace

struct ClipboardPicture::Prepared {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool reading = false; // the worker reads the picture
    // The picture, until the worker takes it; taken back when the worker has not begun.
    std::shared_ptr<const Bitmap24> source;
    QByteArray png;
    std::atomic<bool> cancel{false};
};

ClipboardPicture::ClipboardPicture(std::shared_ptr<const Bitmap24> picture)
    : prepared_(std::make_shared<Prepared>()), picture_(std::move(picture)) {
    StartPng();
}

void ClipboardPicture::StartPng() {
    if (!picture_ || picture_->Empty()) {
        prepared_->done = true;
        return;
    }
    prepared_->source = picture_;
    EncoderThreads().start([prepared = prepared_] {
        std::shared_ptr<const Bitmap24> picture;
        {
            const std::lock_guard lock(prepared->mutex);
            if (prepared->cancel || !prepared->source) {
                prepared->done = true;
                prepared->finished.notify_all();
                return;
            }
            picture = std::move(prepared->source);
            prepared->reading = true;
        }
        // Below the GUI thread: the window's first paint of the picture comes first.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kEncoderNice);
        QByteArray png;
        try {
            png = EncodePng(*picture, 2, &prepared->cancel);
        } catch (...) {
            png.clear(); // served from the picture instead
        }
        // Let go of the picture before saying so: whoever waits may change or free it.
        picture.reset();
        const std::lock_guard lock(prepared->mutex);
        prepared->png = std::move(png);
        prepared->reading = false;
        prepared->done = true;
        prepared->finished.notify_all();
    });
}

ClipboardPicture::~ClipboardPicture() {
    // Dropped by the clipboard (a new picture, another owner): a worker that has not begun
    // never does, and one that reads stops at its next band of rows, which is all that is
    // waited for, so that the picture it read is freed with the clipboard's hold on it.
    std::unique_lock lock(prepared_->mutex);
    prepared_->cancel = true;
    prepared_->source.reset();
    prepared_->finished.wait(lock, [this] { return !prepared_->reading; });
}

QStringList ClipboardPicture::formats() const {
    return {kPng, kBmp};
}

bool ClipboardPicture::hasFormat(const QString& mimeType) const {
    return mimeType == kPng || mimeType == kBmp;
}

QByteArray ClipboardPicture::PreparedPng() const {
    std::unique_lock lock(prepared_->mutex);
    prepared_->finished.wait(lock, [this] { return prepared_->done; });
    return prepared_->png;
}

bool ClipboardPicture::PngReady() const {
    const std::lock_guard lock(prepared_->mutex);
    return prepared_->done;
}

void ClipboardPicture::Detach(const Bitmap24& picture) {
    if (picture_.get() != &picture) {
        return;
    }
    // The worker must be done reading before the picture changes: a finished PNG is kept, an
    // unfinished one is stopped at its next band and made again from the copy.
    bool pngKept = false;
    {
        // A worker that has not begun is simply told not to: only one that reads is waited for,
        // and only until its current band of rows is done.
        std::unique_lock lock(prepared_->mutex);
        if (!prepared_->done) {
            prepared_->cancel = true;
        }
        prepared_->source.reset();
        prepared_->finished.wait(lock, [this] { return !prepared_->reading; });
        pngKept = prepared_->done && !prepared_->png.isEmpty();
    }
    picture_ = std::make_shared<const Bitmap24>(picture);
    if (!pngKept) {
        prepared_ = std::make_shared<Prepared>();
        StartPng();
    }
}

void ClipboardPicture::Release() {
    // The program frees it: the clipboard keeps its own copy, as it does before an edit.
    if (picture_) {
        const std::shared_ptr<const Bitmap24> picture = picture_;
        Detach(*picture);
    }
}

void ClipboardPicture::KeepAWhile() const {
    if (drop_ == nullptr) {
        drop_ = new QTimer(const_cast<ClipboardPicture*>(this));
        drop_->setSingleShot(true);
        connect(drop_, &QTimer::timeout, this, [this] {
            bmp_.clear();
            storedPng_.clear();
        });
    }
    drop_->start(kBmpKept);
}

QVariant ClipboardPicture::retrieveData(const QString& mimeType, QMetaType) const {
    if (mimeType == kPng) {
        {
            std::unique_lock lock(prepared_->mutex);
            prepared_->finished.wait_for(lock, kPngWait, [this] { return prepared_->done; });
            if (prepared_->done && !prepared_->png.isEmpty()) {
                return prepared_->png;
            }
        }
        if (!picture_) {
            return QByteArray();
        }
        // Not ready yet: a stored PNG, written once for every reader that asks meanwhile.
        if (storedPng_.isEmpty()) {
            storedPng_ = EncodePng(*picture_, 0);
        }
        KeepAWhile();
        return storedPng_;
    }
    if (!picture_) {
        return QVariant();
    }
    if (mimeType == kBmp) {
        if (bmp_.isEmpty()) {
            bmp_ = EncodeBmp(*picture_);
        }
        KeepAWhile();
        return bmp_;
    }
    if (mimeType == kQtImage) {
        // Asked by this program itself only (QClipboard::image()): never offered to others.
        return QImage(picture_->Data(), picture_->Width(), picture_->Height(),
                      static_cast<qsizetype>(picture_->Stride()), QImage::Format_BGR888)
            .copy();
    }
    return QVariant();
}

} // namespace estampor::platform
