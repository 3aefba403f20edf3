#pragma once
// DimensionDialog: the dimension dialog, which edits the custom print size and its unit.

#include "settings/Settings.h"

#include <QDialog>

class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

namespace estampor {

class DimensionDialog : public QDialog {
    Q_OBJECT
  public:
    explicit DimensionDialog(QWidget* parent = nullptr);

    void CopyIn(const SettingsRecord& settings);
    void CopyBack(SettingsRecord& settings) const;

    // Selects "Pouces" when no unit is selected.
    void SelectDefaultUnit();
    // "R.A.Z.": both sizes back to 4.75 inches; the dialog stays open.
    void ResetCommand();
    // A comma typed into a size becomes a full stop; every other key passes unchanged.
    // Returns true when the key was replaced.
    bool SizeKeyPress(QLineEdit* edit, QKeyEvent* event);

    // Index of the unit whose name is in the combo box's text, -1 for none.
    int SelectedUnit() const;

    // OK: both sizes must be positive finite numbers (a pasted comma counts as a full stop);
    // otherwise the dialog says which one and why, and stays open on it.
    void accept() override;

    QLabel* WidthLabel = nullptr;
    QLineEdit* WidthEdit = nullptr;
    QLabel* HeightLabel = nullptr;
    QLineEdit* HeightEdit = nullptr;
    QComboBox* UnitBox = nullptr;
    QPushButton* ResetButton = nullptr;  // "R.A.Z."
    QPushButton* CancelButton = nullptr; // "Annuler"
    QPushButton* OkButton = nullptr;     // "OK"
    QLabel* DefaultSizeNote = nullptr;
    // Why OK was refused, shown in place of DefaultSizeNote; hidden until then.
    QLabel* Probleme = nullptr;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

// Runs the dimension dialog centred on the desktop: copy in, modal run, copy back on OK only.
// Returns true for OK.
bool RunDimensionDialog(QWidget* parent, SettingsRecord& settings);

} // namespace estampor
