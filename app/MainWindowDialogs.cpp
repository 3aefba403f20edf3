#include "app/MainWindow.h"

#include "settings/ConfigDialog.h"
#include "settings/DimensionDialog.h"

namespace estampor {

void MainWindow::ConfigurationCommand() {
    // The stacking style is applied again on every OK, changed or not. The dialog shows the page
    // of the next print as its controls change.
    RunConfigDialog(
        this, state_.Settings, [this] { ApplyStayOnTop(); }, LayoutPainterForDialog());
}

void MainWindow::CustomSizeCommand() {
    // The custom-size scale button stays down whatever the answer; the preview is redrawn.
    RunDimensionDialog(this, state_.Settings);
    RepaintPreview();
}

} // namespace estampor
