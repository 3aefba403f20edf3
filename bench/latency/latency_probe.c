/* The user's side of the press-to-picture benchmark: an X client of its own that presses on
 * Estampor's tray icon with XTest and times the main window's MapNotify and the first paint
 * that shows the new picture in the preview (XDamage on the window, then a read-back of the
 * preview looking for the marker colour that was on the screen at the press).
 *
 *   latency_probe press   PID LABEL [--cold]   one press, prints "LABEL map_ms paint_ms faults"
 *                                              (the program's minor page faults meanwhile)
 *   latency_probe print   PID                 presses the print button, waits for the hide
 *   latency_probe ping    PID SECONDS          round trips of a TARGETS request to the
 *                                              clipboard's owner (the program's GUI thread)
 *                                              until SECONDS pass or stdin closes: prints
 *                                              "count median_ms p95_ms max_ms"
 *   latency_probe rss     PID                  prints VmRSS in kB
 *
 * --cold drops the page cache and pages the process's file mappings out (process_madvise
 * MADV_PAGEOUT) before the press, as a long idle time under memory pressure would. */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XTest.h>

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#ifndef MADV_PAGEOUT
#define MADV_PAGEOUT 21
#endif

static double Now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static void Fail(const char* what) {
    fprintf(stderr, "latency_probe: %s\n", what);
    exit(1);
}

static long ReadRss(int pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", pid);
    FILE* f = fopen(path, "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "VmRSS: %ld", &kb) == 1) break;
    fclose(f);
    return kb;
}

/* Minor page faults of the process so far (field 10 of /proc/PID/stat). */
/* The process's page faults so far: all of them, and those that read from the disk. */
static void Faults(int pid, long* all, long* major) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    *all = *major = -1;
    FILE* f = fopen(path, "r");
    if (!f) return;
    char line[1024];
    if (fgets(line, sizeof line, f)) {
        const char* at = strrchr(line, ')'); /* the command name may hold blanks */
        long minor = 0, disk = 0;
        if (at && sscanf(at + 2, "%*c %*d %*d %*d %*d %*d %*u %ld %*u %ld", &minor, &disk) == 2) {
            *all = minor + disk;
            *major = disk;
        }
    }
    fclose(f);
}

static int WindowPid(Display* d, Window w) {
    Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = NULL;
    int pid = 0;
    if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
        data && n == 1 && format == 32)
        pid = (int)*(unsigned long*)data;
    if (data) XFree(data);
    return pid;
}

/* Depth-first search for windows of process `pid`: the tray icon (inside trayer's tree) and
 * the main window (the one titled "Estampor par ..."). */
static void Search(Display* d, Window w, int pid, int insideTray, Window* icon, Window* main) {
    XClassHint hint = {0};
    int isTray = 0;
    if (XGetClassHint(d, w, &hint)) {
        /* trayer's panel is instance "panel" of class "trayer". */
        isTray = (hint.res_name && strcasestr(hint.res_name, "trayer")) ||
                 (hint.res_class && strcasestr(hint.res_class, "trayer"));
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    if (WindowPid(d, w) == pid) {
        char* name = NULL;
        if (insideTray && !*icon) {
            *icon = w;
        } else if (XFetchName(d, w, &name) && name && strncmp(name, "Estampor par", 12) == 0 && !*main) {
            *main = w;
        }
        if (name) XFree(name);
    }
    Window root, parent, *children = NULL;
    unsigned n = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n; ++i) Search(d, children[i], pid, insideTray || isTray, icon, main);
        if (children) XFree(children);
    }
}

static void FindWindows(Display* d, int pid, Window* icon, Window* main) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        *icon = *main = 0;
        Search(d, DefaultRootWindow(d), pid, 0, icon, main);
        if (*icon && *main) return;
        usleep(50000);
    }
    Fail("tray icon or main window of the program not found");
}

static void Centre(Display* d, Window w, int* x, int* y) {
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    Window child;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), a.width / 2, a.height / 2, x, y, &child);
}

static int IsMapped(Display* d, Window w) {
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    return a.map_state == IsViewable;
}

static void Click(Display* d, int x, int y, unsigned button) {
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XTestFakeButtonEvent(d, button, False, CurrentTime);
    XFlush(d);
}

/* Waits for a StructureNotify event of `type` on `w`, up to `ms`. */
static int WaitFor(Display* d, Window w, int type, double ms) {
    const double end = Now() + ms;
    for (;;) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == type && e.xany.window == w) return 1;
        }
        const double left = end - Now();
        if (left <= 0) return 0;
        struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, left > 50 ? 50 : (int)left + 1);
    }
}

static void HideMain(Display* d, Window icon, Window main) {
    if (!IsMapped(d, main)) return;
    int x, y;
    Centre(d, icon, &x, &y);
    Click(d, x, y, 1);
    if (!WaitFor(d, main, UnmapNotify, 10000)) Fail("the main window did not hide");
}

/* Pages out what can be paged out without swap: the page cache, and every file page the
 * process maps (code of the program and its libraries, fonts). */
static void MakeCold(int pid) {
    FILE* f = fopen("/proc/sys/vm/drop_caches", "w");
    int dropped = 0;
    if (f) {
        dropped = fputs("1\n", f) >= 0;
        dropped = (fclose(f) == 0) && dropped;
    }
    long before = ReadRss(pid);
    long pidfd = syscall(SYS_pidfd_open, pid, 0);
    long paged = -1;
    if (pidfd >= 0) {
        char path[64];
        snprintf(path, sizeof path, "/proc/%d/maps", pid);
        FILE* maps = fopen(path, "r");
        char line[512];
        paged = 0;
        while (maps && fgets(line, sizeof line, maps)) {
            unsigned long lo, hi;
            if (sscanf(line, "%lx-%lx", &lo, &hi) != 2) continue;
            struct iovec v = {(void*)lo, hi - lo};
            long r = syscall(SYS_process_madvise, (int)pidfd, &v, 1, MADV_PAGEOUT, 0);
            if (r > 0) paged += r;
        }
        if (maps) fclose(maps);
        close((int)pidfd);
    }
    fprintf(stderr, "cold: drop_caches %s, process_madvise(MADV_PAGEOUT) %s, RSS %ld -> %ld kB\n",
            dropped ? "done" : "refused", paged >= 0 ? "done" : "refused", before, ReadRss(pid));
}

/* A marker square at the desktop's top-left corner, in a colour the press before did not use:
 * the preview shows it once the new picture is painted. */
static Window Marker(Display* d, unsigned long colour) {
    const int screen = DefaultScreen(d);
    XSetWindowAttributes a;
    a.override_redirect = True;
    a.background_pixel = colour;
    const int w = DisplayWidth(d, screen) / 6, h = DisplayHeight(d, screen) / 6;
    Window m = XCreateWindow(d, DefaultRootWindow(d), 0, 0, (unsigned)w, (unsigned)h, 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(d, m);
    XSync(d, False);
    return m;
}

/* The preview's smoothing may move a uniform area's channels by a unit or two. */
static int Near(unsigned long a, unsigned long b) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = (int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF);
        if (d > 2 || d < -2) return 0;
    }
    return 1;
}

static int PreviewShows(Display* d, Window main, unsigned long colour) {
    XWindowAttributes a;
    XGetWindowAttributes(d, main, &a);
    /* Below the toolbar; the marker lands in the preview's top-left quarter. */
    const int top = 40, w = a.width / 2, h = (a.height - top) / 2;
    if (w <= 0 || h <= 0) return 0;
    XImage* img = XGetImage(d, main, 0, top, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    if (!img) return 0;
    int hits = 0;
    for (int y = 0; y < h && hits < 16; ++y)
        for (int x = 0; x < w; ++x)
            if (Near(XGetPixel(img, x, y), colour) && ++hits >= 16) break;
    XDestroyImage(img);
    return hits >= 16;
}

static int OnError(Display* d, XErrorEvent* e) {
    (void)d;
    (void)e;
    return 0; /* a read-back of a window being unmapped: tried again at the next damage */
}

static void Press(Display* d, int pid, const char* label, int cold) {
    Window icon, main;
    FindWindows(d, pid, &icon, &main);
    int damageEvent, damageError;
    if (!XDamageQueryExtension(d, &damageEvent, &damageError)) Fail("no DAMAGE extension");
    XSelectInput(d, main, StructureNotifyMask);
    HideMain(d, icon, main);
    /* A colour of its own for each press, so the picture of the press before cannot match. */
    srand((unsigned)(Now() * 1000.0) ^ (unsigned)getpid());
    const unsigned long colour = ((unsigned long)(0x20 + rand() % 0xC0) << 16) |
                                 ((unsigned long)(0x20 + rand() % 0xC0) << 8) | (unsigned long)(0x20 + rand() % 0xC0);
    Window marker = Marker(d, colour);
    int x, y;
    Centre(d, icon, &x, &y);
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XSync(d, False);
    if (cold) MakeCold(pid);
    usleep(300000); /* let the program go idle again */
    Damage damage = XDamageCreate(d, main, XDamageReportNonEmpty);
    XSync(d, False);
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
    }
    long faults0, major0;
    Faults(pid, &faults0, &major0);
    const double t0 = Now();
    XTestFakeButtonEvent(d, 3, True, CurrentTime);
    XTestFakeButtonEvent(d, 3, False, CurrentTime);
    XFlush(d);
    double mapped = -1, painted = -1;
    const double end = t0 + 30000;
    while ((mapped < 0 || painted < 0) && Now() < end) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == MapNotify && e.xmap.window == main && mapped < 0) mapped = Now() - t0;
            if (e.type == damageEvent + XDamageNotify) {
                XDamageSubtract(d, damage, None, None);
                if (mapped >= 0 && painted < 0 && PreviewShows(d, main, colour)) painted = Now() - t0;
            }
        }
        struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, 20);
    }
    XDamageDestroy(d, damage);
    XDestroyWindow(d, marker);
    XSync(d, False);
    if (painted < 0) Fail("the picture never showed in the preview");
    long faults1, major1;
    Faults(pid, &faults1, &major1);
    printf("%s %.1f %.1f %ld %ld\n", label, mapped, painted, faults1 - faults0, major1 - major0);
}

static void PrintPicture(Display* d, int pid) {
    Window icon, main;
    FindWindows(d, pid, &icon, &main);
    XSelectInput(d, main, StructureNotifyMask);
    if (!IsMapped(d, main)) Fail("no picture shown to print");
    /* The print button, fourth on the toolbar. */
    Window child;
    int x, y;
    XTranslateCoordinates(d, main, DefaultRootWindow(d), 96, 15, &x, &y, &child);
    Click(d, x, y, 1);
    if (!WaitFor(d, main, UnmapNotify, 120000)) Fail("the print did not end with the window hidden");
}

static int Compare(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

/* The window's answer time: another client asks the clipboard owner (the program's GUI
 * thread) for the list of types it offers, again and again, and times each answer. */
static void Ping(Display* d, double seconds) {
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    const Atom targets = XInternAtom(d, "TARGETS", False);
    const Atom property = XInternAtom(d, "LATENCY_PROBE_TARGETS", False);
    Window me = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    static double rtt[200000];
    size_t count = 0;
    const double end = Now() + seconds * 1e3;
    while (Now() < end && count < sizeof rtt / sizeof rtt[0]) {
        struct pollfd in = {0, POLLIN, 0};
        if (poll(&in, 1, 0) > 0) break; /* stdin written or closed: the reader is done */
        const double sent = Now();
        XConvertSelection(d, clipboard, targets, property, me, CurrentTime);
        XFlush(d);
        int answered = 0;
        while (!answered && Now() < end + 60000) {
            while (XPending(d)) {
                XEvent r;
                XNextEvent(d, &r);
                if (r.type == SelectionNotify && r.xselection.requestor == me) answered = 1;
            }
            if (!answered) {
                struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
                poll(&p, 1, 5);
            }
        }
        rtt[count++] = Now() - sent;
        XDeleteProperty(d, me, property);
        usleep(4000);
    }
    XDestroyWindow(d, me);
    if (count == 0) Fail("no answer from the clipboard owner");
    qsort(rtt, count, sizeof rtt[0], Compare);
    printf("%zu %.2f %.2f %.2f\n", count, rtt[count / 2], rtt[(count * 95) / 100], rtt[count - 1]);
}

int main(int argc, char** argv) {
    if (argc < 3) Fail("usage: latency_probe press|print|ping|rss PID ...");
    const int pid = atoi(argv[2]);
    if (strcmp(argv[1], "rss") == 0) {
        printf("%ld\n", ReadRss(pid));
        return 0;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) Fail("cannot open the display");
    XSetErrorHandler(OnError);
    if (strcmp(argv[1], "press") == 0 && argc >= 4) {
        Press(d, pid, argv[3], argc >= 5 && strcmp(argv[4], "--cold") == 0);
    } else if (strcmp(argv[1], "print") == 0) {
        PrintPicture(d, pid);
    } else if (strcmp(argv[1], "ping") == 0 && argc >= 4) {
        Ping(d, atof(argv[3]));
    } else {
        Fail("unknown command");
    }
    XCloseDisplay(d);
    return 0;
}
