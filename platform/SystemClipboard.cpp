/*
 * Publish hands a ClipboardPicture to Qt's clipboard, which takes ownership and deletes it when it
 * is replaced; published_ then turns null by itself, so Keep and Release do nothing.
 */
#include "platform/SystemClipboard.h"

#include "platform/ClipboardPicture.h"
#include "platform/X11Connection.h"

#include <QClipboard>
#include <QGuiApplication>

namespace estampor::platform {

void SystemClipboard::Clear() {
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    // Qt only gives up a selection it owns; another program's content is dropped by making
    // nobody the owner.
    if (xcb_connection_t* connection = QtX11Connection()) {
        const xcb_atom_t clipboard = InternAtom(connection, "CLIPBOARD");
        if (clipboard != XCB_ATOM_NONE) {
            // With XCB_NONE as owner the selection belongs to nobody. xcb only buffers the
            // request, hence the flush.
            xcb_set_selection_owner(connection, XCB_NONE, clipboard, XCB_CURRENT_TIME);
            xcb_flush(connection);
        }
    }
}

void SystemClipboard::Publish(std::shared_ptr<const Bitmap24> image) {
    auto* data = new ClipboardPicture(std::move(image));
    published_ = data;
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

void SystemClipboard::Keep(const Bitmap24& image) {
    if (published_) {
        published_->Detach(image);
    }
}

void SystemClipboard::Release() {
    if (published_) {
        published_->Release();
    }
}

void SystemClipboard::Warm() {
    auto tiny = std::make_shared<Bitmap24>(16, 16);
    // A local object that dies on return: both results are dropped, and published_ stays as it
    // was.
    const ClipboardPicture warm(tiny);
    (void)warm.PreparedPng();
    (void)warm.data(QStringLiteral("image/bmp"));
}

} // namespace estampor::platform
