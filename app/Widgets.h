#pragma once
// Small widgets of the main window: the gradient panels and the preview surface.

#include <QColor>
#include <QWidget>

namespace estampor {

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

// The preview area under the toolbar; painting and mouse input go to TImprime's handlers.
class PreviewBox : public QWidget {
    Q_OBJECT
public:
    PreviewBox(TImprime& owner, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TImprime& owner_;
};

} // namespace estampor
