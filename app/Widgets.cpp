#include "app/Widgets.h"

#include "app/Uimprime.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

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
}

void PreviewBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    owner_.PaintBox1Paint(painter);
}

void PreviewBox::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    owner_.PaintBox1MouseDown(p.x(), p.y());
}

void PreviewBox::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    owner_.PaintBox1MouseMove(p.x(), p.y());
}

void PreviewBox::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    owner_.PaintBox1MouseUp(p.x(), p.y());
}

} // namespace estampor
