#pragma once
// Helpers for the shell's tests on a real X server: waiting on conditions while events run,
// outside tools, an independent reading of the root window, windows of the tray and the WM.

#include "image/Bitmap24.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include "tests/support/WaitUntil.h"

#include <functional>
#include <vector>

namespace estampor::test {

struct ToolResult {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
// Runs an outside program while this process keeps serving its own events (the clipboard
// owner must answer the program's requests).
ToolResult RunTool(const QString& program, const QStringList& arguments, int timeoutMs = 60000);

// Puts text on the clipboard as another program (xclip, which keeps owning it) would, and
// reads the clipboard's text back the same way.
bool CopyTextWithXclip(const QByteArray& text);
QByteArray PasteTextWithXclip();
// What the clipboard offers, and its picture as another program pastes it (PNG).
QStringList ClipboardTargets();
QImage ClipboardPicture();

// Decodes an XWD dump of a true-colour screen (the format `xwd -root` writes).
Bitmap24 DecodeXwd(const QByteArray& data);
// The root window as `xwd -root -silent` sees it.
Bitmap24 RootByXwd();
Bitmap24 FromQImage(const QImage& image);

// First differing pixel, as "x,y: ours (b,g,r) theirs (b,g,r)", or empty when equal.
QString FirstDifference(const Bitmap24& ours, const Bitmap24& theirs);

// Leaf windows embedded in the tray host (trayer), in stacking order.
std::vector<unsigned long> TrayIconWindows();
// Top-level client windows whose title is `title`; with `mappedOnly`, only those mapped.
std::vector<unsigned long> WindowsTitled(const QString& title, bool mappedOnly);
// Asks the window to close as the window manager's close command would (WM_DELETE_WINDOW).
void SendDeleteWindow(unsigned long window);
// The atoms names in the window's _NET_WM_STATE.
QStringList NetWmState(unsigned long window);
// True once the window manager has let go of a hidden window (its WM_STATE gone or Withdrawn):
// until then it may still erase the states a new showing sets.
bool WithdrawnByTheWindowManager(unsigned long window);
// Press and release of `button` at the centre of `window`, through xdotool.
bool ClickWindow(unsigned long window, int button);

} // namespace estampor::test
