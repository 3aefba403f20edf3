#pragma once
// The print job on a QPrinter: it sets the page's orientation and the document's name, checks
// that the printer is installed, measures, lays out, draws the picture, the frame and the
// footer, and ends the document. A failure throws std::runtime_error with the text to show.

#include "platform/Services.h"
#include "print/PrintLayout.h"
#include "print/PrintRequest.h"

#include <QFont>

class QPainter;
class QPrinter;

namespace estampor::platform {

// The footer's font: Arial 9 points, or its metric twin.
QFont FooterFont();

// The printer's page and resolution, and the footer font measured with the printer as the
// paint device.
PrinterMeasures MeasurePrinter(QPrinter& printer);

// Makes sure `printer` points at an installed printer (or at a named file). Throws otherwise.
void RequireInstalledPrinter(QPrinter& printer, const PrinterService& printers);

// Runs the whole job; the layout it used.
PrintLayout RunPrintJob(QPrinter& printer, const PrintRequest& request, const PrinterService& printers);

// Puts the whole bitmap, scaled by the device, on (right - left + 1) x (bottom - top + 1)
// device pixels from the rectangle's top-left corner.
void StretchDrawDIB(QPainter& canvas, const PageRect& rect, const Bitmap24& bitmap);

} // namespace estampor::platform
