#include "app/Uimprime.h"

#include "settings/Uconfig.h"
#include "settings/Udimpers.h"

namespace estampor {

void TImprime::B_ConfigurationClick() {
    // The stacking style is applied again on every OK, changed or not.
    RunConfigDialog(this, state_.Settings, [this] { ApplyStayOnTop(); });
}

void TImprime::PersonnelClick() {
    // The Personnel scale button stays down whatever the answer; the preview is redrawn.
    RunDimensionDialog(this, state_.Settings);
    RepaintPreview();
}

} // namespace estampor
