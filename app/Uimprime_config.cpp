#include "app/Uimprime.h"

namespace estampor {

void TImprime::B_ConfigurationClick() {}
void TImprime::PersonnelClick() {}

} // namespace estampor
