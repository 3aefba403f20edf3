#include "app/Uimprime.h"

#include <QPrinter>

namespace estampor {

void TImprime::ImpressionClick() {}
void TImprime::SetupimprimanteClick() {}
void TImprime::SelectRememberedPrinter() {}
QPrinter& TImprime::Printer() {
    if (!printer_) {
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    }
    return *printer_;
}

} // namespace estampor
