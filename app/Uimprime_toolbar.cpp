/*
 * Creates the gradient panel and PaintBox1, which must exist before the preview handlers run.
 */
#include "app/Uimprime.h"

#include "app/Widgets.h"

namespace estampor {

void TImprime::BuildToolbar() {
    barre1 = new GradientPanel(Qt::yellow, Qt::red, this);
    PaintBox1 = new PreviewBox(*this, this);
}

} // namespace estampor
