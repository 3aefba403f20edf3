#include "app/Widgets.h"

#include "image/Bitmap24.h"
#include "image/PreviewGeometry.h"
#include "platform/Fonts.h"
#include "platform/ImageView.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <exception>
#include <vector>

namespace estampor {

namespace {
QImage FinishScale(const QImage& source, QSize deviceSize);
constexpr int kFocusFrameWidth = 2;
QImage ReducedSource(const Bitmap24& picture, QSize factors);

// From this size on, averaging the whole picture takes longer than the rest of a paint: the
// first paint shows samples and the averaging follows it (a 1920 x 1080 grab is 6 MB).
constexpr std::size_t kSampledFirstBytes = 4u << 20;
} // namespace

PreviewBox::PreviewBox(ContentSource content, QWidget* parent)
    : QWidget(parent), content_(std::move(content)) {
    setCursor(Qt::CrossCursor);
    // Reached by Tab for the keyboard's zone; a click gives it the focus too, so a zone marked
    // with the mouse can be adjusted with the keys.
    setFocusPolicy(Qt::StrongFocus);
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
    struct Rendering {
        bool& flag;
        explicit Rendering(bool& f) : flag(f) { flag = true; }
        ~Rendering() { flag = false; }
    } rendering(rendering_);
    canvas_.fill(QColor(Qt::yellow));
    {
        QPainter painter(&canvas_);
        painter.setClipRect(rect());
        Paint(painter);
    }
    // A live rubber band belongs on top of whatever was painted, or the next move's
    // erasing draw would leave its inverse behind.
    if (Marking) {
        DrawMarkRectangle(MarkStart, MarkEnd, PenMode::NotXor);
    }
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
    if (pictureChanged) {
        DropScaledPicture();
    }
    RenderCanvas();
    FlushRegion(rect());
}

void PreviewBox::paintEvent(QPaintEvent* event) {
    ++paintCount_;
    if (!blitOnly_ || canvas_.isNull()) {
        try {
            RenderCanvas();
        } catch (const std::exception&) {
            // No box can be shown from inside a paint (out of memory for the scaled copy):
            // the background stays, and the commands that repaint report the error.
            MarkReady = false;
        }
    }
    QPainter painter(this);
    const QRect area = event->rect();
    painter.drawImage(area, canvas_,
                      QRectF(QPointF(area.topLeft()) * canvas_.devicePixelRatioF(),
                             QSizeF(area.size()) * canvas_.devicePixelRatioF()));
    if (ShowsFocusFrame()) {
        // On the screen only: the canvas, which the mark and the crop's geometry live in,
        // never holds it.
        for (const QRect& band : FocusFrame()) {
            painter.fillRect(band, palette().color(QPalette::Highlight));
        }
    }
    if (sampled_ && !refineQueued_) {
        // After this paint has gone to the screen: the exact copy is not worth a later sight
        // of the picture.
        refineQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            refineQueued_ = false;
            RefineNow();
        });
    }
}

void PreviewBox::RefineNow() {
    const std::shared_ptr<Bitmap24> picture = cachedSource_.lock();
    if (!sampled_ || !picture || !isVisible()) {
        return; // the next paint of a shown preview asks again
    }
    const QSize deviceSize = cachedScaled_.size();
    exactOnly_ = true;
    try {
        (void)ScaledPicture(picture, deviceSize);
    } catch (const std::exception&) {
        // Out of memory for the averaging: the samples stay on the screen.
    }
    exactOnly_ = false;
    if (sampled_) {
        return;
    }
    // The same drawing with the exact copy; a finished mark is drawn again as it was.
    const bool ready = MarkReady;
    RenderCanvas();
    if (ready) {
        DrawMarkRectangle(MarkStart, MarkEnd, PenMode::Copy);
        MarkReady = true;
    }
    FlushRegion(rect());
}

void PreviewBox::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    MouseDown(p.x(), p.y());
}

void PreviewBox::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void PreviewBox::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    MouseMove(p.x(), p.y());
}

void PreviewBox::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    MouseUp(p.x(), p.y());
}

namespace {

QFont InstructionFont() {
    QFont font = platform::FallbackFont(QStringLiteral("Arial"));
    font.setPixelSize(16);
    font.setBold(true);
    return font;
}

// The pixels of a rectangle outline whose corners are the two points, both included.
// A region cannot hold a pixel twice, so inverting it twice restores every pixel.
QRegion OutlineRegion(QPoint a, QPoint b) {
    const QRect outer(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                      QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
    const QRect inner = outer.adjusted(1, 1, -1, -1);
    return inner.isValid() ? QRegion(outer).subtracted(QRegion(inner)) : QRegion(outer);
}

} // namespace

void PreviewBox::Paint(QPainter& canvas) {
    const Content content = content_();
    if (const std::shared_ptr<Bitmap24>& picture = content.Picture) {
        const PreviewGeometry g = ComputePreviewGeometry(width(), height(), picture->Width(),
                                                         picture->Height(), content.ScreenProportional,
                                                         content.Reference.Width, content.Reference.Height);
        if (g.Valid) {
            PreviewScale = g.Scale;
            PreviewOffsetX = g.OffsetX;
            PreviewOffsetY = g.OffsetY;
        }
        drawnPicture_ = QRect();
        if (g.Drawable()) {
            const QRect target(g.OffsetX, g.OffsetY, g.Width, g.Height);
            drawnPicture_ = target;
            const qreal dpr = devicePixelRatioF();
            const QSize deviceSize = (QSizeF(target.size()) * dpr).toSize();
            const QImage& scaled = ScaledPicture(picture, deviceSize);
            canvas.drawImage(target, scaled);
        }
    } else {
        drawnPicture_ = QRect();
        canvas.setFont(InstructionFont());
        canvas.setPen(QColor(Qt::blue));
        canvas.setBackground(QColor(Qt::yellow));
        canvas.setBackgroundMode(Qt::OpaqueMode);
        const QFontMetrics metrics(canvas.font());
        // The height of "G" in this font: a full line, ascent plus descent.
        const int h = metrics.boundingRect(QStringLiteral("G")).isEmpty() ? 0 : metrics.height();
        const QString lines[] = {content.Caption, QStringLiteral("Cliquez avec le bouton droit de"),
                                 QStringLiteral("la souris sur l'icône de la barre"),
                                 QStringLiteral("des tâches, pour imprimer")};
        int y = 1;
        for (const QString& line : lines) {
            // drawText places the baseline; the text's top goes at y.
            canvas.drawText(10, y + metrics.ascent(), line);
            y += h;
        }
    }
    MarkReady = false;
}

void PreviewBox::MouseDown(int x, int y) {
    // A band still live from another button is dropped with the repaint, not redrawn by it.
    Marking = false;
    RepaintNow(false);
    Marking = true;
    MarkStart = QPoint(x, y);
    MarkEnd = QPoint(x, y);
}

void PreviewBox::MouseMove(int x, int y) {
    if (!Marking) {
        return;
    }
    DrawMarkRectangle(MarkStart, MarkEnd, PenMode::NotXor);
    MarkEnd = QPoint(x, y);
    DrawMarkRectangle(MarkStart, MarkEnd, PenMode::NotXor);
}

void PreviewBox::MouseUp(int x, int y) {
    if (Marking) {
        DrawMarkRectangle(MarkStart, QPoint(x, y), PenMode::Copy);
        Marking = false;
    }
    MarkReady = true;
}

QRect PreviewBox::MarkBounds() const {
    if (drawnPicture_.isEmpty()) {
        return rect();
    }
    return QRect(drawnPicture_.topLeft(), drawnPicture_.size() + QSize(1, 1));
}

bool PreviewBox::ReadyKeyboardMark() {
    if (Marking) {
        return false; // the mouse holds the zone
    }
    if (canvas_.isNull()) {
        RenderCanvas(); // never painted yet: the bounds come from a drawing
    }
    const QRect bounds = MarkBounds();
    if (!MarkReady) {
        // The middle half of the picture: a zone that shows at once and has room on every side.
        MarkStart = QPoint(bounds.left() + bounds.width() / 4, bounds.top() + bounds.height() / 4);
        MarkEnd = QPoint(bounds.left() + bounds.width() * 3 / 4, bounds.top() + bounds.height() * 3 / 4);
        return true;
    }
    const auto clampX = [&](int x) { return std::clamp(x, bounds.left(), bounds.right()); };
    const auto clampY = [&](int y) { return std::clamp(y, bounds.top(), bounds.bottom()); };
    const QPoint a(clampX(std::min(MarkStart.x(), MarkEnd.x())),
                   clampY(std::min(MarkStart.y(), MarkEnd.y())));
    const QPoint b(clampX(std::max(MarkStart.x(), MarkEnd.x())),
                   clampY(std::max(MarkStart.y(), MarkEnd.y())));
    MarkStart = a;
    MarkEnd = b;
    return true;
}

void PreviewBox::ShowKeyboardMark() {
    RenderCanvas();
    DrawMarkRectangle(MarkStart, MarkEnd, PenMode::Copy);
    MarkReady = true;
    FlushRegion(rect());
}

void PreviewBox::ChangeKeyboardMark(const std::function<void(const QRect& bounds)>& change) {
    const bool fresh = !MarkReady;
    if (!ReadyKeyboardMark()) {
        return;
    }
    if (!fresh) {
        change(MarkBounds()); // a zone just made stays where it was made
    }
    ShowKeyboardMark();
}

void PreviewBox::MoveMark(int dx, int dy) {
    ChangeKeyboardMark([&](const QRect& bounds) {
        // The whole zone moves, stopping at the bounds without changing its size.
        dx = std::clamp(dx, bounds.left() - MarkStart.x(), bounds.right() - MarkEnd.x());
        dy = std::clamp(dy, bounds.top() - MarkStart.y(), bounds.bottom() - MarkEnd.y());
        MarkStart += QPoint(dx, dy);
        MarkEnd += QPoint(dx, dy);
    });
}

void PreviewBox::ResizeMark(int dx, int dy) {
    ChangeKeyboardMark([&](const QRect& bounds) {
        // The bottom-right corner moves; it never passes the top-left one.
        MarkEnd = QPoint(std::clamp(MarkEnd.x() + dx, MarkStart.x(), bounds.right()),
                         std::clamp(MarkEnd.y() + dy, MarkStart.y(), bounds.bottom()));
    });
}

void PreviewBox::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool resize = modifiers.testFlag(Qt::ControlModifier);
    const int step = modifiers.testFlag(Qt::ShiftModifier) ? 10 : 1;
    const bool plain = (modifiers & ~(Qt::ControlModifier | Qt::ShiftModifier)) == Qt::NoModifier;
    QPoint delta;
    switch (event->key()) {
    case Qt::Key_Left:
        delta = QPoint(-step, 0);
        break;
    case Qt::Key_Right:
        delta = QPoint(step, 0);
        break;
    case Qt::Key_Up:
        delta = QPoint(0, -step);
        break;
    case Qt::Key_Down:
        delta = QPoint(0, step);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (modifiers == Qt::NoModifier && !event->isAutoRepeat()) {
            emit ZoneConfirmed();
            return;
        }
        QWidget::keyPressEvent(event);
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    if (!plain) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The keys are in use: the focus frame shows from now on, as after a Tab.
    if (!window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        window()->setAttribute(Qt::WA_KeyboardFocusChange);
    }
    if (resize) {
        ResizeMark(delta.x(), delta.y());
    } else {
        MoveMark(delta.x(), delta.y());
    }
}

bool PreviewBox::ShowsFocusFrame() const {
    return hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

QRegion PreviewBox::FocusFrame() const {
    const QRect r = rect();
    return QRegion(r).subtracted(
        QRegion(r.adjusted(kFocusFrameWidth, kFocusFrameWidth, -kFocusFrameWidth, -kFocusFrameWidth)));
}

void PreviewBox::FlushFocusFrame() {
    FlushRegion(FocusFrame());
}

// Not QWidget's handlers: their full update would paint the preview again and so cancel a
// zone marked a moment before (a click gives the focus as the marking starts).
void PreviewBox::focusInEvent(QFocusEvent*) {
    FlushFocusFrame();
}

void PreviewBox::focusOutEvent(QFocusEvent*) {
    FlushFocusFrame();
}

void PreviewBox::DrawMarkRectangle(QPoint start, QPoint end, PenMode mode) {
    QImage& canvas = canvas_;
    if (canvas.isNull()) {
        return;
    }
    const QRegion outline = OutlineRegion(start, end).intersected(QRegion(rect()));
    if (outline.isEmpty()) {
        return;
    }
    {
        QPainter painter(&canvas);
        // NOT(source XOR destination) with a black source inverts what lies under it.
        painter.setCompositionMode(mode == PenMode::NotXor ? QPainter::RasterOp_NotSourceXorDestination
                                                           : QPainter::CompositionMode_Source);
        for (const QRect& r : outline) {
            painter.fillRect(r, QColor(Qt::black));
        }
    }
    FlushRegion(outline);
}

const QImage& PreviewBox::ScaledPicture(const std::shared_ptr<Bitmap24>& picture, QSize deviceSize) {
    const bool samePicture = !cachedSource_.owner_before(picture) && !picture.owner_before(cachedSource_) &&
                             !cachedSource_.expired() && cachedPixels_ == picture->Data() &&
                             cachedWidth_ == picture->Width() && cachedHeight_ == picture->Height();
    if (samePicture && cachedScaled_.size() == deviceSize && !(exactOnly_ && sampled_)) {
        return cachedScaled_;
    }
    sampled_ = false;
    if (picture->Empty() || deviceSize.isEmpty()) {
        cachedScaled_ = QImage();
        return cachedScaled_;
    }
    // A resize drag changes the size a little at each step: the block-averaged copy usually
    // stays valid and only the short smooth pass is done again.
    const QSize factors = WholeBlockFactors(*picture, deviceSize);
    const bool averageAgain = !samePicture || factors != cachedFactors_ || cachedReduced_.isNull();
    if (averageAgain && !exactOnly_ && picture->SizeBytes() >= kSampledFirstBytes) {
        cachedReduced_ = QImage();
        cachedFactors_ = factors;
        cachedScaled_ = SamplePicture(*picture, deviceSize);
        sampled_ = true;
    } else {
        if (averageAgain) {
            cachedReduced_ = ReducedSource(*picture, factors);
            if (cachedReduced_.format() == QImage::Format_BGR888) {
                cachedReduced_ = QImage(); // a view of the picture's bytes: not kept
            }
            cachedFactors_ = factors;
        }
        cachedScaled_ = FinishScale(
            cachedReduced_.isNull() ? ReducedSource(*picture, factors) : cachedReduced_, deviceSize);
    }
    cachedSource_ = picture;
    cachedPixels_ = picture->Data();
    cachedWidth_ = picture->Width();
    cachedHeight_ = picture->Height();
    ++scaleCount_;
    return cachedScaled_;
}

void PreviewBox::WarmScaling() {
    Bitmap24 sample(64, 48);
    for (std::int32_t y = 0; y < sample.Height(); ++y) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(sample.Width()) * 3; ++i) {
            sample.Row(y)[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(y) * 13);
        }
    }
    (void)ScalePicture(sample, QSize(20, 15));
}

void PreviewBox::DropScaledPicture() {
    cachedSource_.reset();
    cachedPixels_ = nullptr;
    cachedScaled_ = QImage();
    cachedReduced_ = QImage();
    sampled_ = false;
}

namespace {

// Averages blocks of kx x ky pixels (the last ones may be smaller) into an RGB32 image: the
// bulk of a large reduction in one pass over the picture, with exact integer sums.
QImage BlockAverage(const Bitmap24& picture, int kx, int ky) {
    const int srcW = picture.Width();
    const int srcH = picture.Height();
    const int outW = (srcW + kx - 1) / kx;
    const int outH = (srcH + ky - 1) / ky;
    QImage out(outW, outH, QImage::Format_RGB32);
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(srcW) * 3);
    for (int oy = 0; oy < outH; ++oy) {
        const int y0 = oy * ky;
        const int y1 = std::min(y0 + ky, srcH);
        std::fill(sums.begin(), sums.end(), 0u);
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* row = picture.Row(y);
            std::uint32_t* sum = sums.data();
            for (std::size_t i = 0, n = sums.size(); i < n; ++i) {
                sum[i] += row[i];
            }
        }
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(oy));
        for (int ox = 0; ox < outW; ++ox) {
            const int x0 = ox * kx;
            const int x1 = std::min(x0 + kx, srcW);
            std::uint32_t b = 0, g = 0, r = 0;
            for (int x = x0; x < x1; ++x) {
                b += sums[3 * static_cast<std::size_t>(x)];
                g += sums[3 * static_cast<std::size_t>(x) + 1];
                r += sums[3 * static_cast<std::size_t>(x) + 2];
            }
            const std::uint32_t count = static_cast<std::uint32_t>((x1 - x0) * (y1 - y0));
            const std::uint32_t half = count / 2;
            line[ox] = qRgb(static_cast<int>((r + half) / count), static_cast<int>((g + half) / count),
                            static_cast<int>((b + half) / count));
        }
    }
    return out;
}

} // namespace

QSize WholeBlockFactors(const Bitmap24& picture, QSize deviceSize) {
    return QSize(std::max(1, picture.Width() / std::max(1, deviceSize.width())),
                 std::max(1, picture.Height() / std::max(1, deviceSize.height())));
}

namespace {
QImage FinishScale(const QImage& source, QSize deviceSize) {
    if (source.size() == deviceSize) {
        return source.format() == QImage::Format_RGB32 ? source
                                                       : source.convertToFormat(QImage::Format_RGB32);
    }
    const bool shrinking = deviceSize.width() < source.width() || deviceSize.height() < source.height();
    // Shrinking a screen picture by dropping pixels loses thin lines and text; averaging keeps
    // them readable. Enlarging keeps sharp pixel edges.
    QImage scaled = source.scaled(deviceSize, Qt::IgnoreAspectRatio,
                                  shrinking ? Qt::SmoothTransformation : Qt::FastTransformation);
    if (scaled.format() != QImage::Format_RGB32) {
        scaled = scaled.convertToFormat(QImage::Format_RGB32);
    }
    return scaled;
}

QImage ReducedSource(const Bitmap24& picture, QSize factors) {
    if (factors.width() > 1 || factors.height() > 1) {
        // Whole blocks first, so the smooth pass only covers a factor under two.
        return BlockAverage(picture, factors.width(), factors.height());
    }
    return platform::ImageView(picture);
}

} // namespace

QImage SamplePicture(const Bitmap24& picture, QSize deviceSize) {
    if (picture.Empty() || deviceSize.isEmpty()) {
        return QImage();
    }
    const int outW = deviceSize.width();
    const int outH = deviceSize.height();
    QImage out(outW, outH, QImage::Format_RGB32);
    // Byte offsets of the sampled columns, computed once for every row.
    std::vector<std::size_t> columns(static_cast<std::size_t>(outW));
    for (int ox = 0; ox < outW; ++ox) {
        const auto x =
            static_cast<std::int64_t>(2 * ox + 1) * picture.Width() / (2 * static_cast<std::int64_t>(outW));
        columns[static_cast<std::size_t>(ox)] = 3 * static_cast<std::size_t>(x);
    }
    for (int oy = 0; oy < outH; ++oy) {
        const auto y = static_cast<std::int32_t>(static_cast<std::int64_t>(2 * oy + 1) * picture.Height() /
                                                 (2 * static_cast<std::int64_t>(outH)));
        const std::uint8_t* row = picture.Row(y);
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(oy));
        for (int ox = 0; ox < outW; ++ox) {
            const std::uint8_t* p = row + columns[static_cast<std::size_t>(ox)];
            line[ox] = qRgb(p[2], p[1], p[0]);
        }
    }
    return out;
}

QImage ScalePicture(const Bitmap24& picture, QSize deviceSize) {
    if (picture.Empty() || deviceSize.isEmpty()) {
        return QImage();
    }
    return FinishScale(ReducedSource(picture, WholeBlockFactors(picture, deviceSize)), deviceSize);
}

QString ShownHint(const QWidget& widget) {
    QString text = widget.toolTip();
    const auto* button = qobject_cast<const QAbstractButton*>(&widget);
    if (button != nullptr && !button->shortcut().isEmpty() && !text.isEmpty()) {
        // Key names as printed on the keys, whatever Qt's translations say.
        text +=
            QStringLiteral(" (") + button->shortcut().toString(QKeySequence::PortableText) + QLatin1Char(')');
    }
    return text;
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
    const QString text = ShownHint(*widget);
    const QRect textBox = QFontMetrics(QToolTip::font()).boundingRect(QRect(), Qt::AlignLeft, text);
    // Below the pointer, its right edge at the pointer.
    const QPoint at = help->globalPos() + QPoint(-textBox.width() - 10, 4);
    QToolTip::showText(at, text, widget);
    return true;
}

} // namespace estampor
