#pragma once
// Small widgets of the main window: the preview surface and the hints.

#include "image/ImageStore.h"
#include "settings/DialogWidgets.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRegion>
#include <QSize>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QPainter;

namespace estampor {

class Bitmap24;

// The preview area under the toolbar. Its pixels live in a canvas image, as a
// window's device context would: the paint handler draws into it, the marking rectangle is
// inverted into it (so drawing the same outline twice restores it), and the screen is
// refreshed from it. It holds the geometry of its last drawing and the mark.
class PreviewBox : public QWidget {
    Q_OBJECT
  public:
    // What the preview shows: the picture in its mode, or, without one, the instruction text
    // under the window's caption.
    struct Content {
        std::shared_ptr<Bitmap24> Picture;
        ReferenceSize Reference;
        bool ScreenProportional = true;
        QString Caption;
    };
    using ContentSource = std::function<Content()>;
    enum class PenMode { NotXor, Copy };

    PreviewBox(ContentSource content, QWidget* parent);

    // The handlers of painting and of the mouse (the window's Preview* entries).
    // Paint: draws the picture or the text, records the geometry, clears MarkReady.
    void Paint(QPainter& canvas);
    void MouseDown(int x, int y);
    void MouseMove(int x, int y);
    void MouseUp(int x, int y);
    void DrawMarkRectangle(QPoint start, QPoint end, PenMode mode);

    // The zone from the keyboard: moves it, or moves its bottom-right corner to resize it, by
    // (dx, dy) preview pixels, keeping it on the drawn picture. Without a finished zone the
    // first key marks one over the middle of the picture. The result is a finished mark, as a
    // mouse release leaves it, so the crop reads it the same way.
    void MoveMark(int dx, int dy);
    void ResizeMark(int dx, int dy);
    // Where keyboard zones may lie: the drawn picture, its far edges included (a zone ending
    // there keeps the last row and column); the whole preview when no picture is drawn.
    QRect MarkBounds() const;

    // Geometry of the last drawing of a picture, and the mark (the crop reads them).
    double PreviewScale = 1.0;
    std::int32_t PreviewOffsetX = 0;
    std::int32_t PreviewOffsetY = 0;
    QPoint MarkStart;
    QPoint MarkEnd;
    bool Marking = false;
    bool MarkReady = false;

    // The canvas, in logical coordinates (its device pixel ratio is the widget's).
    QImage& Canvas() { return canvas_; }
    // Clears the canvas to the background and runs the paint handler into it.
    void RenderCanvas();
    // Shows the canvas's region on the screen now, without running the paint handler.
    void FlushRegion(const QRegion& region);
    // Renders and shows the whole preview before returning. pictureChanged: the current
    // picture may have been edited in place, so a scaled copy of it cannot be reused.
    void RepaintNow(bool pictureChanged);

    // The picture scaled to deviceSize pixels, kept between paints while the picture and the
    // size stay the same. Downscaling is smooth (area averaging); enlarging repeats pixels.
    // A large picture is first shown from one sample per device pixel, which costs nothing
    // next to reading the whole picture; the exact copy replaces it once that paint is on
    // the screen (RefineNow).
    const QImage& ScaledPicture(const std::shared_ptr<Bitmap24>& picture, QSize deviceSize);
    void DropScaledPicture();
    // True while the preview shows the sampled copy and the exact one is still to come.
    bool ShowsSampledCopy() const { return sampled_; }
    // Replaces a sampled copy by the exact one and shows it, keeping a finished or live mark.
    // Runs by itself after the paint that showed the sampled copy; does nothing otherwise.
    void RefineNow();
    // Runs the scaling once on a small picture, so the first grab finds its code loaded.
    static void WarmScaling();
    // How many times the picture had to be scaled (the cache missed); for tests and benchmarks.
    std::uint64_t ScaleCount() const { return scaleCount_; }
    std::uint64_t PaintCount() const { return paintCount_; }

  signals:
    // Return or Enter on the focused preview: the user confirms the marked zone.
    void ZoneConfirmed();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    void EnsureCanvas();
    // Starts a keyboard zone when none is finished, else brings the finished one into the
    // bounds with its corners top-left and bottom-right. False while the mouse is marking.
    bool ReadyKeyboardMark();
    // Paints again and draws the zone solid, leaving it finished.
    void ShowKeyboardMark();
    // Readies the zone, lets change move a zone that was already finished within the bounds,
    // and shows the result.
    void ChangeKeyboardMark(const std::function<void(const QRect& bounds)>& change);
    // Shows or removes the focus frame without painting the canvas again (a paint would
    // cancel the mark).
    void FlushFocusFrame();
    QRegion FocusFrame() const;
    bool ShowsFocusFrame() const;

    ContentSource content_;
    QImage canvas_;
    QRect drawnPicture_; // empty when the last paint drew no picture
    bool blitOnly_ = false;
    bool rendering_ = false;
    std::uint64_t paintCount_ = 0;

    std::weak_ptr<Bitmap24> cachedSource_;
    const void* cachedPixels_ = nullptr;
    std::int32_t cachedWidth_ = 0;
    std::int32_t cachedHeight_ = 0;
    QImage cachedReduced_; // block-averaged copy, when the reduction is two or more
    QSize cachedFactors_;
    QImage cachedScaled_;
    bool sampled_ = false;   // cachedScaled_ comes from samples, not from the averaging
    bool exactOnly_ = false; // set while the exact copy is being made
    bool refineQueued_ = false;
    std::uint64_t scaleCount_ = 0;
};

// Scales a 24-bit picture to a device size: whole blocks are averaged exactly, then a smooth
// pass covers what is left (enlarging repeats pixels). The work behind PreviewBox::ScaledPicture,
// exposed for tests and the benchmark.
QImage ScalePicture(const Bitmap24& picture, QSize deviceSize);
// The whole-block reduction factors used for a size.
QSize WholeBlockFactors(const Bitmap24& picture, QSize deviceSize);
// The picture at a device size from one pixel per device pixel (the one under its centre):
// the preview's first sight of a large picture.
QImage SamplePicture(const Bitmap24& picture, QSize deviceSize);

// A widget's hint as its box shows it: the tooltip, and a button's shortcut after it.
QString ShownHint(const QWidget& widget);

// Shows a widget's hint in a box below and to the left of the pointer.
class HintPlacer : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace estampor
