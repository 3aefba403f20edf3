#pragma once
// The picture as the clipboard offers it to other programs. It holds the published picture
// itself rather than a copy, and writes each format when a program asks for it: image/bmp is a
// row copy; image/png is compressed on a worker thread right after the publication, so a paste
// never keeps the window from answering while a large picture is compressed. The other image
// types (image/jpeg...) are Qt's own, written from the picture when asked for.
//
// The picture must not change while it is published: an edit in place calls Detach first, and
// the clipboard lets go of a picture the program discards (it then keeps only the compressed file).

#include "image/Bitmap24.h"

#include <QByteArray>
#include <QMimeData>

#include <memory>

class QTimer;

namespace estampor::platform {

class ClipboardPicture final : public QMimeData {
    Q_OBJECT
  public:
    explicit ClipboardPicture(std::shared_ptr<const Bitmap24> picture);
    ~ClipboardPicture() override;

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

    // `picture` is about to be changed in place or let go of: when it is the one published,
    // keep what was published without it (the prepared PNG, or a copy if there is none).
    void Detach(const Bitmap24& picture);
    // Detach, whatever the picture: the program has let go of it.
    void Release();
    // Waits for the prepared PNG; for tests and the warm-up.
    QByteArray PreparedPng() const;

  protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

  private:
    void KeepBmpAWhile() const;

    struct Prepared;
    std::shared_ptr<Prepared> prepared_;
    std::shared_ptr<const Bitmap24> picture_;
    // The BMP file while readers keep asking for it, so that parallel pastes share one.
    mutable QByteArray bmp_;
    mutable QTimer* bmpDrop_ = nullptr;
};

} // namespace estampor::platform
