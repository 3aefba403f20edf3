#pragma once
// The print job on a QPrinter: it sets the page's orientation and the document's name,
// measures, lays out, draws the picture, the frame and the footer, and ends the document. A
// failure throws std::runtime_error with the text to show.

#include "platform/CupsJob.h"
#include "platform/Services.h"
#include "print/PrintLayout.h"
#include "print/PrintRequest.h"

#include <QFont>
#include <QString>

#include <chrono>

class QPainter;
class QPaintDevice;
class QPrinter;

namespace estampor::platform {

// The footer's font: Arial 9 points, or its metric twin.
QFont FooterFont();

// The printer's page and resolution, and the footer font measured with the printer as the
// paint device.
PrinterMeasures MeasurePrinter(QPaintDevice& printer);

// Throws when the print service does not answer within `limit`; `queue` (may be empty) is the
// printer the page was meant for.
void RequirePrintService(const QString& queue, std::chrono::milliseconds limit);

// The words shown for a job that the scheduler did not take, or dropped at once.
QString CupsFailureText(const QString& queue, const CupsOutcome& outcome);

// Runs the whole job on a printer made ready by PreparePrinter; the layout it used. On a queue
// the page is drawn into a PDF document that is handed to the scheduler as one job: the job
// counts as sent only once the scheduler took it and did not drop it at once; any other answer
// throws with the scheduler's words.
PrintLayout RunPrintJob(QPrinter& printer, const PrintRequest& request, const JobSubmission& submission = {});

// Puts the whole bitmap, scaled by the device, on (right - left + 1) x (bottom - top + 1)
// device pixels from the rectangle's top-left corner.
void StretchDrawDIB(QPainter& canvas, const PageRect& rect, const Bitmap24& bitmap);

} // namespace estampor::platform
