/*
 * Gives the tests a view of the desktop from outside the program, through command-line tools and
 * separate X connections. RunTool starts xclip, xwd and xdotool and collects what they print; the
 * clipboard helpers, RootByXwd and ClickWindow build on it. A screen dump becomes a Bitmap24 in
 * DecodeXwd, in the same blue, green, red order that FromQImage produces, so FirstDifference can
 * compare pictures from either source. The window queries open a new Connection for each call and
 * read the server's current state, so nothing is remembered between calls.
 */
#include "tests/support/ShellTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>
#include <cstring>
#include <stdexcept>

namespace estampor::test {

// The timeout applies to the start and again to the run. A program that cannot be started gives
// back an untouched ToolResult; one that overruns is killed, with `finished` false and whatever it
// had printed so far.
ToolResult RunTool(const QString& program, const QStringList& arguments, int timeoutMs) {
    QProcess process;
    process.start(program, arguments);
    ToolResult result;
    if (!process.waitForStarted(timeoutMs)) {
        return result;
    }
    // Ends the tool's standard input, so that one which reads it sees end of file instead of
    // waiting.
    process.closeWriteChannel();
    result.finished = WaitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    // exitCode() means nothing after a crash or a kill, so those are reported as -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

namespace {
const QStringList kClipboard{QStringLiteral("-selection"), QStringLiteral("clipboard")};
} // namespace

bool CopyTextWithXclip(const QByteArray& text) {
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("held.txt")));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        return false;
    }
    // Closing flushes the text to disk; xclip reads the file by name and could otherwise find it
    // incomplete.
    file.close();
    if (RunTool(QStringLiteral("xclip"), kClipboard + QStringList{QStringLiteral("-i"), file.fileName()})
            .exitCode != 0) {
        return false;
    }
    // xclip returns before the copy it leaves behind owns the clipboard: until it does, a
    // picture published now would be replaced by the text.
    return WaitUntil([&] {
        const ToolResult held =
            RunTool(QStringLiteral("xclip"), kClipboard + QStringList{QStringLiteral("-o")});
        return held.exitCode == 0 && held.out == text;
    });
}

QByteArray PasteTextWithXclip() {
    return RunTool(QStringLiteral("xclip"), kClipboard + QStringList{QStringLiteral("-o")}).out;
}

// The formats the clipboard's owner offers, one per line of output. The final line break adds no
// empty entry, and a failed xclip gives an empty list.
QStringList ClipboardTargets() {
    const ToolResult targets =
        RunTool(QStringLiteral("xclip"), kClipboard + QStringList{QStringLiteral("-o"), QStringLiteral("-t"),
                                                                  QStringLiteral("TARGETS")});
    return QString::fromUtf8(targets.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A null image when the clipboard offers no PNG, since there is then nothing to decode.
QImage ClipboardPicture() {
    const ToolResult png =
        RunTool(QStringLiteral("xclip"), kClipboard + QStringList{QStringLiteral("-o"), QStringLiteral("-t"),
                                                                  QStringLiteral("image/png")});
    return QImage::fromData(png.out, "PNG");
}

namespace {
// The header's numbers are stored high byte first whatever the machine, so they are put together
// byte by byte: 00 00 01 02 gives 258.
std::uint32_t BigEndian32(const QByteArray& data, qsizetype offset) {
    if (offset + 4 > data.size()) {
        throw std::runtime_error("xwd: truncated header");
    }
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData() + offset);
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Moves the masked bits down to bit 0 and scales them to 8 bits. Mask 0x00FF0000 on pixel
// 0x00302010 gives 0x30. A 10-bit channel drops its two lowest bits (1023 becomes 255); a 5-bit
// one is stretched, so that 31 becomes 255 and 16 becomes 131.
std::uint8_t Channel(std::uint32_t pixel, std::uint32_t mask) {
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const std::uint32_t value = (pixel & mask) >> shift;
    return bits >= 8 ? static_cast<std::uint8_t>(value >> (bits - 8))
                     : static_cast<std::uint8_t>(value * 255 / ((1u << bits) - 1));
}
} // namespace

// Reads only the header fields that it needs, by their byte offsets. Anything but a version 7
// ZPixmap of 24 or 32 bits per pixel is refused with an exception, as is a dump shorter than its
// header promises.
Bitmap24 DecodeXwd(const QByteArray& data) {
    const std::uint32_t headerSize = BigEndian32(data, 0);
    const std::uint32_t version = BigEndian32(data, 4);
    const std::uint32_t format = BigEndian32(data, 8);
    const auto width = static_cast<std::int32_t>(BigEndian32(data, 16));
    const auto height = static_cast<std::int32_t>(BigEndian32(data, 20));
    const std::uint32_t byteOrder = BigEndian32(data, 28);
    const std::uint32_t bitsPerPixel = BigEndian32(data, 44);
    const std::uint32_t bytesPerLine = BigEndian32(data, 48);
    const std::uint32_t redMask = BigEndian32(data, 56);
    const std::uint32_t greenMask = BigEndian32(data, 60);
    const std::uint32_t blueMask = BigEndian32(data, 64);
    const std::uint32_t colours = BigEndian32(data, 76);
    if (version != 7 || format != 2 /* ZPixmap */ || (bitsPerPixel != 32 && bitsPerPixel != 24)) {
        throw std::runtime_error("xwd: unsupported dump");
    }
    // The pixels follow the header and a colour table of 12 bytes per entry: a header of 120 bytes
    // with 256 colours puts them at 120 + 3072 = 3192.
    const qsizetype pixels = qsizetype(headerSize) + qsizetype(colours) * 12;
    if (pixels + qsizetype(bytesPerLine) * height > data.size()) {
        throw std::runtime_error("xwd: truncated pixels");
    }
    Bitmap24 image(width, height);
    const int bytes = static_cast<int>(bitsPerPixel / 8);
    for (std::int32_t y = 0; y < height; ++y) {
        // Rows are bytesPerLine apart, which may be more than the width needs because of padding.
        const auto* row =
            reinterpret_cast<const unsigned char*>(data.constData() + pixels + qsizetype(bytesPerLine) * y);
        std::uint8_t* out = image.Row(y);
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint32_t pixel = 0;
            for (int i = 0; i < bytes; ++i) {
                // Takes the most significant byte first in either order. With LSBFirst and four
                // bytes the indexes run 3, 2, 1, 0, so the bytes 10 20 30 00 become 0x00302010.
                const int index = byteOrder == 0 /* LSBFirst */ ? bytes - 1 - i : i;
                pixel = (pixel << 8) | row[x * bytes + index];
            }
            out[3 * x] = Channel(pixel, blueMask);
            out[3 * x + 1] = Channel(pixel, greenMask);
            out[3 * x + 2] = Channel(pixel, redMask);
        }
    }
    return image;
}

Bitmap24 RootByXwd() {
    // Under load xwd now and then fails with BadMatch: a window it reads the attributes of is
    // being mapped or moved. A later reading finds it settled; any other failure is final.
    constexpr int kAttempts = 5;
    // Declared outside the loop so that the last error text is still there for the exception.
    ToolResult dump;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        dump = RunTool(QStringLiteral("xwd"), {QStringLiteral("-root"), QStringLiteral("-silent")});
        if (dump.finished && dump.exitCode == 0) {
            return DecodeXwd(dump.out);
        }
        if (!dump.err.contains("BadMatch")) {
            break;
        }
    }
    throw std::runtime_error("xwd failed: " + dump.err.toStdString());
}

Bitmap24 FromQImage(const QImage& source) {
    // BGR888 has the same byte order in memory as Bitmap24. Rows are copied one at a time because
    // QImage pads its lines to four bytes: 5 pixels use 15 bytes of 16.
    const QImage image = source.convertToFormat(QImage::Format_BGR888);
    Bitmap24 result(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
        std::memcpy(result.Row(y), image.constScanLine(y), static_cast<std::size_t>(image.width()) * 3);
    }
    return result;
}

// Empty when the pictures are equal. Otherwise it gives the sizes, or the first differing pixel
// from the top left as "x,y", with its values in blue, green, red order.
QString FirstDifference(const Bitmap24& ours, const Bitmap24& theirs) {
    if (ours.Width() != theirs.Width() || ours.Height() != theirs.Height()) {
        return QStringLiteral("size %1x%2 vs %3x%4")
            .arg(ours.Width())
            .arg(ours.Height())
            .arg(theirs.Width())
            .arg(theirs.Height());
    }
    for (std::int32_t y = 0; y < ours.Height(); ++y) {
        const std::uint8_t* a = ours.Row(y);
        const std::uint8_t* b = theirs.Row(y);
        // Comparing whole rows first leaves the search by pixel to the one row that differs.
        if (std::memcmp(a, b, static_cast<std::size_t>(ours.Width()) * 3) == 0) {
            continue;
        }
        for (std::int32_t x = 0; x < ours.Width(); ++x) {
            if (std::memcmp(a + 3 * x, b + 3 * x, 3) != 0) {
                return QStringLiteral("%1,%2: ours (%3,%4,%5) theirs (%6,%7,%8)")
                    .arg(x)
                    .arg(y)
                    .arg(a[3 * x])
                    .arg(a[3 * x + 1])
                    .arg(a[3 * x + 2])
                    .arg(b[3 * x])
                    .arg(b[3 * x + 1])
                    .arg(b[3 * x + 2]);
            }
        }
    }
    return {};
}

namespace {

// Opens the display named by DISPLAY and closes it at the end of the scope, also when an exception
// passes. The connection is separate from Qt's.
class Connection {
  public:
    Connection() : display_(XOpenDisplay(nullptr)) {
        if (display_ == nullptr) {
            throw std::runtime_error("cannot open the test display");
        }
    }
    ~Connection() { XCloseDisplay(display_); }
    Display* get() const { return display_; }

  private:
    Display* display_;
};

// Direct children only. The list belongs to Xlib and is copied before it is freed; a window
// without children, or a failed query, gives an empty vector.
std::vector<Window> Children(Display* display, Window window) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> result;
    if (XQueryTree(display, window, &root, &parent, &children, &count) != 0 && children != nullptr) {
        result.assign(children, children + count);
        XFree(children);
    }
    return result;
}

// WM_CLASS as "name/class", so that a search in the result covers both parts. Empty when the
// window has none.
QString ClassOf(Display* display, Window window) {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) == 0) {
        return {};
    }
    QString name =
        QString::fromLocal8Bit(hint.res_name) + QLatin1Char('/') + QString::fromLocal8Bit(hint.res_class);
    XFree(hint.res_name);
    XFree(hint.res_class);
    return name;
}

QString TitleOf(Display* display, Window window) {
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* value = nullptr;
    QString title;
    // The length counts units of four bytes, so up to 4096 bytes of title are read. A window
    // without the property leaves `value` null and the title empty.
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &value) == Success &&
        value != nullptr) {
        title = QString::fromUtf8(reinterpret_cast<const char*>(value), static_cast<qsizetype>(count));
        XFree(value);
    }
    return title;
}

bool Mapped(Display* display, Window window) {
    XWindowAttributes attributes{};
    // IsViewable also requires every ancestor to be mapped; a mapped window inside an unmapped one
    // does not count.
    return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// Goes through all descendants but does not test the starting window itself. It also looks below
// matches and unmapped windows, so a frame and its client with the same title are both found.
void CollectTitled(Display* display, Window window, const QString& title, bool mappedOnly,
                   std::vector<Window>& found) {
    for (Window child : Children(display, window)) {
        if (TitleOf(display, child) == title && (!mappedOnly || Mapped(display, child))) {
            found.push_back(child);
        }
        CollectTitled(display, child, title, mappedOnly, found);
    }
}

} // namespace

namespace {
// trayer's panel may sit inside a window manager frame: look through the whole tree.
void CollectTrayIcons(Display* display, Window window, bool insideTray, std::vector<Window>& icons) {
    // An unnamed window inside the tray is taken as a wrapper and searched further, because the
    // icon's class may sit on a window below it.
    const QString name = ClassOf(display, window);
    const bool isTray = name.contains(QLatin1String("trayer"), Qt::CaseInsensitive);
    const std::vector<Window> children = Children(display, window);
    // The docked icons are other programs' windows, recognised by a class that is not trayer's.
    if (insideTray && !isTray && !name.isEmpty()) {
        if (Mapped(display, window)) {
            icons.push_back(window);
        }
        // Stops at the icon whether or not it is mapped, so its inner windows are not counted as
        // further icons.
        return;
    }
    for (Window child : children) {
        CollectTrayIcons(display, child, insideTray || isTray, icons);
    }
}
} // namespace

std::vector<unsigned long> TrayIconWindows() {
    Connection connection;
    std::vector<Window> icons;
    CollectTrayIcons(connection.get(), DefaultRootWindow(connection.get()), false, icons);
    return {icons.begin(), icons.end()};
}

std::vector<unsigned long> WindowsTitled(const QString& title, bool mappedOnly) {
    Connection connection;
    std::vector<Window> found;
    CollectTitled(connection.get(), DefaultRootWindow(connection.get()), title, mappedOnly, found);
    return {found.begin(), found.end()};
}

// Asks the window to close the way a window manager's close button does, which leaves the decision
// to the program.
void SendDeleteWindow(unsigned long window) {
    Connection connection;
    Display* display = connection.get();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With no event mask, the server delivers the message to the client that created the window.
    XSendEvent(display, window, False, NoEventMask, &event);
    // Waits until the server has processed the request, before the connection closes.
    XSync(display, False);
}

// The names of the window's _NET_WM_STATE atoms, at most 64. A window without the property gives
// an empty list.
QStringList NetWmState(unsigned long window) {
    Connection connection;
    Display* display = connection.get();
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* value = nullptr;
    QStringList names;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False,
                           XA_ATOM, &type, &format, &count, &after, &value) == Success &&
        value != nullptr) {
        // Xlib returns 32-bit properties as an array of longs, so on a 64-bit system each atom
        // takes eight bytes; hence the cast to Atom and not to a 32-bit type.
        const auto* atoms = reinterpret_cast<const Atom*>(value);
        for (unsigned long i = 0; i < count; ++i) {
            char* name = XGetAtomName(display, atoms[i]);
            names << QString::fromLatin1(name);
            XFree(name);
        }
        XFree(value);
    }
    return names;
}

bool WithdrawnByTheWindowManager(unsigned long window) {
    Connection connection;
    Display* display = connection.get();
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* value = nullptr;
    // Stays true when WM_STATE is absent, so a window that no window manager handles counts as
    // withdrawn.
    bool withdrawn = true;
    if (XGetWindowProperty(display, window, wmState, 0, 2, False, wmState, &type, &format, &count, &after,
                           &value) == Success &&
        value != nullptr) {
        // The first field is the state: 0 Withdrawn, 1 Normal, 3 Iconic.
        withdrawn = count == 0 || format != 32 || reinterpret_cast<const long*>(value)[0] == 0;
        XFree(value);
    }
    return withdrawn;
}

// Clicks the middle of the window with the real pointer: a 24 by 24 icon is clicked at 12,12.
// False when the window's size cannot be read or a tool fails; true says only that the click was
// sent, not that the program has reacted.
bool ClickWindow(unsigned long window, int button) {
    Connection connection;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(connection.get(), window, &attributes) == 0) {
        return false;
    }
    const ToolResult move =
        RunTool(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window),
                 QString::number(attributes.width / 2), QString::number(attributes.height / 2)});
    // The click lands wherever the pointer is, so the move has to be finished first; RunTool waits
    // for it.
    const ToolResult click =
        RunTool(QStringLiteral("xdotool"), {QStringLiteral("click"), QString::number(button)});
    return move.exitCode == 0 && click.exitCode == 0;
}

} // namespace estampor::test
