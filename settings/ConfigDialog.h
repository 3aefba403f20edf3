#pragma once
// ConfigDialog: the configuration dialog, which edits the printing, footer, filter, quality and
// memory options of the Settings record, with a picture of the page that follows the position
// and footer controls.

#include "settings/Settings.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class QRectF;

namespace estampor {

class FillPanel;
class FramedGroup;
class RadioGroup;
class SpinEdit;

class ConfigDialog : public QDialog {
    Q_OBJECT
  public:
    explicit ConfigDialog(QWidget* parent = nullptr);

    // Settings into the controls, in the dialog's copy-in order.
    void CopyIn(const SettingsRecord& settings);
    // Controls into the settings, in the copy-back order; applyStayOnTop runs right after
    // Toujours_premier_plan is copied back.
    void CopyBack(SettingsRecord& settings, const std::function<void()>& applyStayOnTop);

    // Paints the printed page for the settings `draft` into a rectangle; the dialog knows
    // nothing of printers, the caller does.
    using LayoutPainter = std::function<void(QPainter&, const QRectF&, const SettingsRecord& draft)>;
    void SetLayoutPainter(LayoutPainter painter);
    // The settings copied in, with the position and footer as the controls now show them.
    SettingsRecord Draft() const;
    // Draws the layout picture (called by LayoutPicture's painting).
    void PaintLayout(QPainter& canvas, const QRectF& target) const;

    FillPanel* BackgroundPanel = nullptr;
    QCheckBox* C_Imprime_Sans_Question = nullptr;
    QCheckBox* C_Imprime_Directement = nullptr;
    QCheckBox* C_Garde_Image = nullptr;
    QCheckBox* C_Toujours_premier_plan = nullptr;
    QCheckBox* C_Compteur_Auto = nullptr;
    QCheckBox* C_memorise_imprimante = nullptr;
    RadioGroup* C_Position_Impression = nullptr;
    RadioGroup* C_filtre = nullptr;
    FramedGroup* FooterGroup = nullptr;
    QCheckBox* C_Imprime_Heure = nullptr;
    QCheckBox* C_Imprime_Date = nullptr;
    QCheckBox* C_Imprime_Usager = nullptr;
    QCheckBox* C_Imprime_Ordinateur = nullptr;
    QCheckBox* C_Legende = nullptr;
    QLabel* FooterTextLabel = nullptr;
    QLineEdit* C_Texte_a_Imprimer = nullptr;
    FramedGroup* QualityGroup = nullptr;
    QLabel* QualityLabel = nullptr;
    SpinEdit* C_Facteur_JPEG = nullptr;
    QPushButton* CancelButton = nullptr; // "Annuler"
    QPushButton* OkButton = nullptr;     // "OK"
    QLabel* LayoutCaption = nullptr;
    QWidget* LayoutPicture = nullptr; // the page, repainted as each control it shows changes

  private:
    // The position and footer choices, as the controls now show them.
    void CopyPageChoices(SettingsRecord& s) const;
    SettingsRecord copied_;
    LayoutPainter painter_;
};

// Runs the configuration dialog over `parent` on `settings`: copy in, modal run, copy back on
// OK only. Returns true for OK. applyStayOnTop is called on every OK; layoutPainter draws the
// page beside the controls.
bool RunConfigDialog(QWidget* parent, SettingsRecord& settings, const std::function<void()>& applyStayOnTop,
                     ConfigDialog::LayoutPainter layoutPainter = {});

} // namespace estampor
