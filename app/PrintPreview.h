#pragma once
// The print preview: the sheet of the next print, drawn by the job's own page painter, with
// the command to print it and the way back.

#include "platform/PagePainter.h"
#include "print/PrintLayout.h"
#include "print/PrintRequest.h"

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace estampor {

class PrintPreviewDialog : public QDialog {
    Q_OBJECT
  public:
    // `where`: the printer and paper, as told above the sheet.
    PrintPreviewDialog(platform::PageDescription page, PrintRequest request, const QString& where,
                       QWidget* parent = nullptr);

    // Shows another job on the same page (the picture was replaced while the preview was open).
    void SetRequest(PrintRequest request);
    const PrintRequest& Request() const { return request_; }
    const platform::PageDescription& Page() const { return page_; }

    QWidget* SheetView = nullptr;
    QLabel* WhereLabel = nullptr;
    QPushButton* PrintButton = nullptr; // "Imprimer"
    QPushButton* BackButton = nullptr;  // "Retour"

  signals:
    // The user chose to print: the dialog is closed by then.
    void PrintAsked();

  private:
    platform::PageDescription page_;
    PrintRequest request_;
};

} // namespace estampor
