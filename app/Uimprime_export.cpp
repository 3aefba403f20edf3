/*
 * Three click handlers with empty bodies; calling them changes no state.
 */
#include "app/Uimprime.h"

namespace estampor {

void TImprime::EnregistrerSousClick() {}
void TImprime::Produit_RaccourciClick() {}
void TImprime::AideEstamporClick() {}

} // namespace estampor
