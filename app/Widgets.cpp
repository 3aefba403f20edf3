#include "app/Widgets.h"

#include "app/Uimprime.h"
#include "image/Bitmap24.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace estampor {

GradientPanel::GradientPanel(QColor from, QColor to, QWidget* parent) : QWidget(parent), from_(from), to_(to) {}

void GradientPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, from_);
    gradient.setColorAt(1, to_);
    painter.fillRect(rect(), gradient);
}

PreviewBox::PreviewBox(TImprime& owner, QWidget* parent) : QWidget(parent), owner_(owner) {
    setCursor(Qt::CrossCursor);
    // Every pixel comes from the canvas; no background erase underneath.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

void PreviewBox::EnsureCanvas() {
    const qreal dpr = devicePixelRatioF();
    const QSize device = (QSizeF(size()) * dpr).toSize();
    if (canvas_.size() != device || canvas_.devicePixelRatioF() != dpr) {
        canvas_ = QImage(device.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        canvas_.setDevicePixelRatio(dpr);
    }
}

void PreviewBox::RenderCanvas() {
    EnsureCanvas();
    rendering_ = true;
    canvas_.fill(QColor(Qt::yellow));
    {
        QPainter painter(&canvas_);
        painter.setClipRect(rect());
        owner_.PaintBox1Paint(painter);
    }
    // A live rubber band belongs on top of whatever was painted, or the next move's
    // erasing draw would leave its inverse behind.
    if (owner_.Marking) {
        owner_.DrawMarkRectangle(owner_.MarkStart, owner_.MarkEnd, TImprime::PenMode::NotXor);
    }
    rendering_ = false;
}

void PreviewBox::FlushRegion(const QRegion& region) {
    if (rendering_) {
        return; // the caller shows the whole canvas when the rendering is done
    }
    blitOnly_ = true;
    repaint(region);
    blitOnly_ = false;
}

void PreviewBox::RepaintNow(bool pictureChanged) {
    LayoutMainWindow(owner_);
    if (pictureChanged) {
        DropScaledPicture();
    }
    RenderCanvas();
    FlushRegion(rect());
}

void PreviewBox::paintEvent(QPaintEvent* event) {
    ++paintCount_;
    if (!blitOnly_ || canvas_.isNull()) {
        RenderCanvas();
    }
    QPainter painter(this);
    const QRect area = event->rect();
    painter.drawImage(area, canvas_, QRectF(QPointF(area.topLeft()) * canvas_.devicePixelRatioF(),
                                            QSizeF(area.size()) * canvas_.devicePixelRatioF()));
}

void PreviewBox::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    owner_.PaintBox1MouseDown(p.x(), p.y());
}

void PreviewBox::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void PreviewBox::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    owner_.PaintBox1MouseMove(p.x(), p.y());
}

void PreviewBox::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    owner_.PaintBox1MouseUp(p.x(), p.y());
}

const QImage& PreviewBox::ScaledPicture(const std::shared_ptr<Bitmap24>& picture, QSize deviceSize) {
    const bool same = !cachedSource_.owner_before(picture) && !picture.owner_before(cachedSource_) &&
                      !cachedSource_.expired() && cachedPixels_ == picture->Data() &&
                      cachedWidth_ == picture->Width() && cachedHeight_ == picture->Height() &&
                      cachedScaled_.size() == deviceSize;
    if (!same) {
        cachedScaled_ = ScalePicture(*picture, deviceSize);
        cachedSource_ = picture;
        cachedPixels_ = picture->Data();
        cachedWidth_ = picture->Width();
        cachedHeight_ = picture->Height();
        ++scaleCount_;
    }
    return cachedScaled_;
}

void PreviewBox::DropScaledPicture() {
    cachedSource_.reset();
    cachedPixels_ = nullptr;
    cachedScaled_ = QImage();
}

QImage ScalePicture(const Bitmap24& picture, QSize deviceSize) {
    if (picture.Empty() || deviceSize.isEmpty()) {
        return QImage();
    }
    const QImage view(picture.Data(), picture.Width(), picture.Height(), static_cast<qsizetype>(picture.Stride()),
                      QImage::Format_BGR888);
    const bool shrinking = deviceSize.width() < picture.Width() || deviceSize.height() < picture.Height();
    // Shrinking a screen picture by dropping pixels loses thin lines and text; averaging keeps
    // them readable. Enlarging keeps sharp pixel edges.
    QImage scaled = view.scaled(deviceSize, Qt::IgnoreAspectRatio,
                                shrinking ? Qt::SmoothTransformation : Qt::FastTransformation);
    if (scaled.format() != QImage::Format_RGB32) {
        scaled = scaled.convertToFormat(QImage::Format_RGB32);
    }
    return scaled;
}

bool HintPlacer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ToolTip) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->toolTip().isEmpty()) {
        return false;
    }
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString text = widget->toolTip();
    const QRect textBox = QFontMetrics(QToolTip::font()).boundingRect(QRect(), Qt::AlignLeft, text);
    // Below the pointer, its right edge at the pointer.
    const QPoint at = help->globalPos() + QPoint(-textBox.width() - 10, 4);
    QToolTip::showText(at, text, widget);
    return true;
}

} // namespace estampor
