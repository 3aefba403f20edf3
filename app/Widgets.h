#pragma once
// Small widgets of the main window: the gradient panels and the preview surface.

#include <QColor>
#include <QImage>
#include <QObject>
#include <QRegion>
#include <QSize>
#include <QWidget>

#include <cstdint>
#include <memory>

namespace estampor {

class Bitmap24;
class TImprime;

// A panel filled with a gradient from one colour to another (the toolbar's background).
class GradientPanel : public QWidget {
    Q_OBJECT
  public:
    GradientPanel(QColor from, QColor to, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor from_;
    QColor to_;
};

// The preview area under the toolbar. Its pixels live in a canvas image, as a window's
// device context would: the paint handler draws into it, the marking rectangle is
// inverted into it (so drawing the same outline twice restores it), and the screen is
// refreshed from it. Painting and mouse input go to TImprime's handlers.
class PreviewBox : public QWidget {
    Q_OBJECT
  public:
    PreviewBox(TImprime& owner, QWidget* parent);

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
    const QImage& ScaledPicture(const std::shared_ptr<Bitmap24>& picture, QSize deviceSize);
    void DropScaledPicture();
    // Runs the scaling once on a small picture, so the first grab finds its code loaded.
    static void WarmScaling();
    // How many times the picture had to be scaled (the cache missed); for tests and benchmarks.
    std::uint64_t ScaleCount() const { return scaleCount_; }
    std::uint64_t PaintCount() const { return paintCount_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    void EnsureCanvas();

    TImprime& owner_;
    QImage canvas_;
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
    std::uint64_t scaleCount_ = 0;
};

// Scales a 24-bit picture to a device size: whole blocks are averaged exactly, then a smooth
// pass covers what is left (enlarging repeats pixels). The work behind PreviewBox::ScaledPicture,
// exposed for tests and the benchmark.
QImage ScalePicture(const Bitmap24& picture, QSize deviceSize);
// The whole-block reduction factors used for a size.
QSize WholeBlockFactors(const Bitmap24& picture, QSize deviceSize);

// Places the toolbar panels and the preview in the window's current client area.
void LayoutMainWindow(TImprime& window);

// Shows a widget's hint in a box below and to the left of the pointer.
class HintPlacer : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace estampor
