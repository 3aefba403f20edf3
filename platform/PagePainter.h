#pragma once
// The one drawing of a printed page: the printer's job and every picture of the page on screen
// (the print preview, the configuration dialog's layout picture) go through PaintPage, so that
// what is shown is what is printed.

#include "print/PrintLayout.h"
#include "print/PrintRequest.h"

#include <QRect>
#include <QSize>

class QPainter;
class QPrinter;
class QRectF;

namespace estampor::platform {

// One sheet of the printer, in its device pixels, in the orientation of the job.
struct PageDescription {
    QSize Paper;         // the whole sheet
    QRect PrintableArea; // within the sheet; the layout's origin is its top-left corner
    bool Landscape = false;
    // The printable area's size, the resolution and the footer font measured on the printer.
    PrinterMeasures Measures;
    // The footer font's ascent on the printer: the footer's baseline lies this far below its
    // origin, whatever device the page is painted on.
    int FooterAscent = 0;
};

// The page `printer` prints now, its orientation set to `landscape` first (as every job does).
PageDescription DescribePage(QPrinter& printer, bool landscape);

// A page for when the printer cannot be asked: A4 at 600 dpi with margins of 1/6 inch, the
// footer font measured at that resolution.
PageDescription StandInPage(bool landscape);

// Lays out `request` on `page` and paints the picture, the custom size's frame and the footer
// on `canvas`, whose coordinates are the page's device pixels from the printable area's corner
// (the painter may scale them: the footer font keeps its size on the page). Returns the layout.
PrintLayout PaintPage(QPainter& canvas, const PageDescription& page, const PrintRequest& request);

// The whole sheet scaled into `target` (centred, aspect kept): white paper with a thin edge,
// then PaintPage. Returns the layout.
PrintLayout PaintSheet(QPainter& canvas, const QRectF& target, const PageDescription& page,
                       const PrintRequest& request);

// Where the sheet lands in `target` with PaintSheet.
QRectF SheetRect(const QRectF& target, const PageDescription& page);

} // namespace estampor::platform
