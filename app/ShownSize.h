#pragma once
// The size the main window really has on the screen. The window manager has the last word on
// it: a tiling one keeps the window in its tile whatever the resize rule asks, and sway says
// nothing back, so Qt goes on believing the asked size. The window's contents are laid out
// in the size the window system last reported instead, and a size is asked for twice at most
// until the window manager grants it (i3 answers every ask with its tile, which would otherwise
// never end; the second ask covers an answer that was meant for an earlier request).

#include <QObject>
#include <QPointer>
#include <QSize>

#include <functional>

class QWidget;
class QWindow;

namespace estampor {

class ShownSize : public QObject {
  public:
    // `relayOut` runs when a report changes what is shown without a resize of the widget
    // (an ask granted after the widget had already taken the asked size).
    ShownSize(QWidget& window, std::function<void()> relayOut);

    // Follows the reports of the window's native window; call once it exists (at each show:
    // a change of the window's flags can replace it).
    void Follow();

    // The window's client height as shown: the widget's, or the last reported one when the
    // window system reported a smaller height for the same width.
    int Height() const;

    // Whether the resize rule may ask for `size`: not when it was asked for twice already and
    // the window manager granted neither.
    bool MayAsk(QSize size) const;
    // The resize rule asks for `size`.
    void Asked(QSize size);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget& window_;
    std::function<void()> relayOut_;
    QPointer<QWindow> followed_;
    QSize reported_;
    QSize asked_;
    int asks_ = 0;
};

} // namespace estampor
