/*
 * Four handlers with empty bodies; none of them touches the window.
 */
#include "app/Uimprime.h"

namespace estampor {

void TImprime::FormResize() {}
void TImprime::ReduitClick() {}
void TImprime::AgrandirClick() {}
void TImprime::QuitteClick() {}

} // namespace estampor
