#include "app/Uimprime.h"

namespace estampor {

void TImprime::CropClick() {}
void TImprime::NegativationClick() {}
void TImprime::NOIRETBLANCClick() {}
void TImprime::SoixantequinzepourcentClick() {}
void TImprime::soixantesixpourcentClick() {}
void TImprime::CinquantePourCentClick() {}

} // namespace estampor
