#pragma once
// The picture as the clipboard offers it to other programs: image/png and image/bmp, the two
// types every program that pastes pictures reads. Nothing is converted by Qt when a program
// asks: image/png is compressed on a worker thread right after the publication and served as
// those bytes; image/bmp is a row copy of the picture (the picture's rows are already in the
// file's layout). Qt's own image type is not offered: with it Qt offers xpm, ppm, jpeg... and
// converts the whole picture on the GUI thread for each request.
//
// The picture must not change while it is published: an edit in place calls Detach first, and
// the program calls Release when it frees the picture. Either way the compression stops at its
// next band of rows (nothing waits for the whole PNG) and the clipboard keeps a copy of what
// was published, from which the PNG is made again unless it was ready.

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

    // `picture` is about to be changed in place: when it is the one published, the
    // compression stops reading it and the clipboard keeps a copy of it.
    void Detach(const Bitmap24& picture);
    // The program frees the picture: Detach, whatever the picture.
    void Release();
    // Waits for the prepared PNG; for tests and the warm-up.
    QByteArray PreparedPng() const;
    // Whether the PNG is ready, without waiting.
    bool PngReady() const;

  protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

  private:
    void StartPng();
    void KeepAWhile() const;

    struct Prepared;
    std::shared_ptr<Prepared> prepared_;
    std::shared_ptr<const Bitmap24> picture_;
    // Files made on request while readers keep asking, so that parallel pastes share one.
    mutable QByteArray bmp_;
    mutable QByteArray storedPng_;
    mutable QTimer* drop_ = nullptr;
};

} // namespace estampor::platform
