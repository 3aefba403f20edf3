#include "platform/ClipboardPicture.h"

#include "platform/PictureEncoding.h"

#include <QBuffer>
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

// How long a BMP file made for one reader is kept for the next; the transfers in progress
// hold it as long as they need.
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
    QByteArray png;
    std::atomic<bool> cancel{false};
};

ClipboardPicture::ClipboardPicture(std::shared_ptr<const Bitmap24> picture)
    : prepared_(std::make_shared<Prepared>()), picture_(std::move(picture)) {
    if (!picture_ || picture_->Empty()) {
        prepared_->done = true;
        return;
    }
    EncoderThreads().start([prepared = prepared_, picture = picture_]() mutable {
        // Below the GUI thread: the window's first paint of the picture comes first.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kEncoderNice);
        QByteArray png;
        try {
            png = EncodePng(*picture, 2, &prepared->cancel);
        } catch (...) {
            png.clear(); // served from the picture instead
        }
        // Let go of the picture before saying so: whoever waits for `done` may free it.
        picture.reset();
        const std::lock_guard lock(prepared->mutex);
        prepared->png = std::move(png);
        prepared->done = true;
        prepared->finished.notify_all();
    });
}

ClipboardPicture::~ClipboardPicture() {
    // Dropped by the clipboard (a new picture, another owner): the worker stops at its next
    // band of rows, and the picture it read is freed with the clipboard's hold on it.
    prepared_->cancel = true;
    std::unique_lock lock(prepared_->mutex);
    prepared_->finished.wait(lock, [this] { return prepared_->done; });
}

QStringList ClipboardPicture::formats() const {
    // application/x-qt-image makes Qt offer its other image types as well.
    return {kPng, kBmp, kQtImage};
}

bool ClipboardPicture::hasFormat(const QString& mimeType) const {
    return mimeType == kPng || mimeType == kBmp || mimeType == kQtImage;
}

QByteArray ClipboardPicture::PreparedPng() const {
    std::unique_lock lock(prepared_->mutex);
    prepared_->finished.wait(lock, [this] { return prepared_->done; });
    return prepared_->png;
}

void ClipboardPicture::Detach(const Bitmap24& picture) {
    if (picture_.get() != &picture) {
        return;
    }
    // The worker reads the picture: it must be done before the picture changes.
    const QByteArray png = PreparedPng();
    if (png.isEmpty()) {
        picture_ = std::make_shared<const Bitmap24>(picture);
        return;
    }
    picture_.reset();
}

void ClipboardPicture::Release() {
    if (picture_) {
        const std::shared_ptr<const Bitmap24> picture = picture_;
        Detach(*picture);
    }
}

void ClipboardPicture::KeepBmpAWhile() const {
    if (bmpDrop_ == nullptr) {
        bmpDrop_ = new QTimer(const_cast<ClipboardPicture*>(this));
        bmpDrop_->setSingleShot(true);
        connect(bmpDrop_, &QTimer::timeout, this, [this] { bmp_.clear(); });
    }
    bmpDrop_->start(kBmpKept);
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
        return picture_ ? EncodePng(*picture_, 0) : QByteArray();
    }
    if (picture_) {
        if (mimeType == kBmp) {
            if (bmp_.isEmpty()) {
                bmp_ = EncodeBmp(*picture_);
            }
            KeepBmpAWhile();
            return bmp_;
        }
        if (mimeType == kQtImage) {
            // A copy: the reader may keep it after the picture is edited.
            return QImage(picture_->Data(), picture_->Width(), picture_->Height(),
                          static_cast<qsizetype>(picture_->Stride()), QImage::Format_BGR888)
                .copy();
        }
        return QVariant();
    }
    // Detached: everything is read back from the prepared PNG.
    const QImage image = QImage::fromData(PreparedPng(), "PNG");
    if (mimeType == kQtImage) {
        return image;
    }
    if (mimeType == kBmp) {
        QByteArray bmp;
        QBuffer buffer(&bmp);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "BMP");
        return bmp;
    }
    return QVariant();
}

} // namespace estampor::platform
