/*
 * Asks for a custom print size, as a width, a height and a unit, and stores them in the settings
 * on OK. RunDimensionDialog constructs the dialog, copies the settings in, centres it, runs it and
 * copies back only if it was accepted. The sizes remain text throughout; accept checks them with
 * CustomSizeProblem and keeps the dialog open while either is refused. Commas become full stops on
 * two paths: the event filter handles typed ones, and accept handles the rest. The unit is
 * identified by the text in the combo box, whose item order matches SizeUnit.
 */
#include "settings/DimensionDialog.h"

#include "print/PrintLayout.h"
#include "settings/DialogWidgets.h"
#include "settings/Settings.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <string>

namespace estampor {

DimensionDialog::DimensionDialog(QWidget* parent) : QDialog(parent) {
    SetUpFixedDialog(*this, QStringLiteral("DimensionDialog"), QStringLiteral("Dimensions"), QSize(289, 187));

    WidthLabel = new QLabel(QStringLiteral("Largeur:"), this);
    WidthLabel->setGeometry(28, 16, std::max(39, WidthLabel->sizeHint().width()), 13);
    // The starting text comes from a default-constructed record, the same source ResetCommand
    // uses, so the default size is defined in one place.
    WidthEdit = new QLineEdit(SettingsRecord{}.Largeur, this);
    WidthEdit->setGeometry(84, 12, 121, 21);
    HeightLabel = new QLabel(QStringLiteral("Hauteur:"), this);
    HeightLabel->setGeometry(28, 44, std::max(41, HeightLabel->sizeHint().width()), 13);
    HeightEdit = new QLineEdit(SettingsRecord{}.Hauteur, this);
    HeightEdit->setGeometry(84, 40, 121, 21);

    UnitBox = new QComboBox(this);
    UnitBox->setEditable(true);
    // Typing never adds items: the list is the two units.
    UnitBox->setInsertPolicy(QComboBox::NoInsert);
    // The item numbers are cast to and from SizeUnit, so this order must follow that enum.
    UnitBox->addItems({QStringLiteral("Pouces"), QStringLiteral("Centimètres")});
    // Adding items to an empty combo box selects the first, so the selection is cleared
    // afterwards. The placeholder text comes last because changing the index rewrites the edit
    // text. As it matches no item, SelectedUnit gives -1 until a unit is set.
    UnitBox->setCurrentIndex(-1);
    UnitBox->setEditText(QStringLiteral("Unites"));
    UnitBox->setGeometry(94, 68, 101, 21);

    ResetButton = new QPushButton(QStringLiteral("R.A.Z."), this);
    ResetButton->setGeometry(20, 108, 75, 25);
    CancelButton = new QPushButton(QStringLiteral("Annuler"), this);
    CancelButton->setGeometry(108, 108, 75, 25);
    OkButton = new QPushButton(QStringLiteral("OK"), this);
    OkButton->setGeometry(195, 108, 75, 25);
    OkButton->setDefault(true);
    connect(ResetButton, &QPushButton::clicked, this, [this] { ResetCommand(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);

    DefaultSizeNote = new QLabel(
        QStringLiteral("La dimension par défaut correspond à celle de la feuille à insérer dans le "
                       "couvercle d'un boitier de cédérom, et cela en pouces."),
        this);
    DefaultSizeNote->setGeometry(0, 137, 289, 50);
    DefaultSizeNote->setAlignment(Qt::AlignCenter);
    DefaultSizeNote->setWordWrap(true);

    // The error message shares the note's rectangle, so only one of the two may be visible at a
    // time; accept and ResetCommand swap them. Hiding it explicitly keeps it hidden when the
    // dialog is shown.
    Probleme = new QLabel(this);
    Probleme->setObjectName(QStringLiteral("Probleme"));
    Probleme->setGeometry(DefaultSizeNote->geometry());
    Probleme->setAlignment(Qt::AlignCenter);
    Probleme->setWordWrap(true);
    Probleme->setStyleSheet(QStringLiteral("color: #b00000;"));
    Probleme->hide();

    // The dialog sees the key presses of both fields before they do, which is how a typed comma
    // can be replaced.
    WidthEdit->installEventFilter(this);
    HeightEdit->installEventFilter(this);

    // OK follows the unit directly in the keyboard order, although it is the rightmost of the
    // three buttons.
    setTabOrder(WidthEdit, HeightEdit);
    setTabOrder(HeightEdit, UnitBox);
    setTabOrder(UnitBox, OkButton);
    setTabOrder(OkButton, ResetButton);
    setTabOrder(ResetButton, CancelButton);
    WidthEdit->setFocus();

    WidthLabel->setBuddy(WidthEdit);
    HeightLabel->setBuddy(HeightEdit);
    const struct {
        QWidget* control;
        const char* name;
        const char* description;
    } spoken[] = {
        {WidthEdit, "Largeur", "Largeur de l'image imprimée, dans l'unité choisie."},
        {HeightEdit, "Hauteur", "Hauteur de l'image imprimée, dans l'unité choisie."},
        {UnitBox, "Unités", "Pouces ou centimètres."},
        {ResetButton, "R.A.Z.", "Remise à zéro : 4.75 pouces de large et de haut."},
        {CancelButton, "Annuler", "Ferme sans rien changer."},
        {OkButton, "OK", "Garde ces dimensions et ferme."},
    };
    for (const auto& s : spoken) {
        s.control->setAccessibleName(QString::fromUtf8(s.name));
        s.control->setAccessibleDescription(QString::fromUtf8(s.description));
    }
}

// Goes by the text and not the current index, because the user can type in the box. The match
// covers the whole text and ignores case: "pouces" gives 0, and anything that names neither unit
// gives -1.
int DimensionDialog::SelectedUnit() const {
    return UnitBox->findText(UnitBox->currentText(), Qt::MatchFixedString);
}

// A unit that is neither of the two leaves the placeholder in place, and showEvent then replaces
// it with the first unit.
void DimensionDialog::CopyIn(const SettingsRecord& s) {
    WidthEdit->setText(s.Largeur);
    HeightEdit->setText(s.Hauteur);
    if (s.Unites == SizeUnit::Inches || s.Unites == SizeUnit::Centimetres) {
        UnitBox->setCurrentIndex(static_cast<int>(s.Unites));
    }
}

// Relies on accept having checked the sizes and turned their commas into full stops. The unit is
// not checked there: text naming no unit is stored as -1, which CopyIn passes over the next time.
void DimensionDialog::CopyBack(SettingsRecord& s) const {
    s.Largeur = WidthEdit->text();
    s.Hauteur = HeightEdit->text();
    s.Unites = static_cast<SizeUnit>(SelectedUnit());
}

// The OK button is connected to QDialog::accept, but the slot is virtual, so this override runs.
// Width is checked before height, and the first problem stops the loop with that field selected
// for retyping.
void DimensionDialog::accept() {
    struct Field {
        QLineEdit* edit;
        const char* name;
    };
    for (const Field& f : {Field{WidthEdit, "largeur"}, Field{HeightEdit, "hauteur"}}) {
        // A comma that came in other than by a key press (pasted) is read as a full stop too.
        if (f.edit->text().contains(QLatin1Char(','))) {
            // The corrected text is put back into the field, because CopyBack reads it from there:
            // a pasted "4,75" is stored as "4.75".
            f.edit->setText(f.edit->text().replace(QLatin1Char(','), QLatin1Char('.')));
        }
        const std::string problem = CustomSizeProblem(f.name, f.edit->text().toStdString());
        if (!problem.empty()) {
            Probleme->setText(QString::fromStdString(problem));
            DefaultSizeNote->hide();
            Probleme->show();
            f.edit->setFocus();
            f.edit->selectAll();
            return;
        }
    }
    // Only the base call closes the dialog with an accepted result; the early return above leaves
    // it open.
    QDialog::accept();
}

// A unit already recognised is kept. Otherwise the text is set along with the index, since
// SelectedUnit goes by the text.
void DimensionDialog::SelectDefaultUnit() {
    if (SelectedUnit() < 0) {
        UnitBox->setCurrentIndex(0);
        UnitBox->setEditText(UnitBox->itemText(0));
    }
}

// The unit is reset with the sizes because the default figures are in inches. Only the fields
// change; the settings keep their values until OK.
void DimensionDialog::ResetCommand() {
    Probleme->hide();
    DefaultSizeNote->show();
    WidthEdit->setText(SettingsRecord{}.Largeur);
    HeightEdit->setText(SettingsRecord{}.Hauteur);
    UnitBox->setCurrentIndex(0);
    UnitBox->setEditText(UnitBox->itemText(0));
}

// Tests the text the key produces and not its code, so a comma from any key counts. The
// replacement is delivered at once and comes back through eventFilter, where its text is "." and
// it is let through, so there is no endless loop. Returning true keeps the comma itself from the
// field.
bool DimensionDialog::SizeKeyPress(QLineEdit* edit, QKeyEvent* event) {
    if (event->text() != QStringLiteral(",")) {
        return false;
    }
    QKeyEvent stop(QEvent::KeyPress, Qt::Key_Period, event->modifiers(), QStringLiteral("."),
                   event->isAutoRepeat(), static_cast<quint16>(event->count()));
    QCoreApplication::sendEvent(edit, &stop);
    return true;
}

bool DimensionDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == WidthEdit || watched == HeightEdit)) {
        // The cast holds because the watched object has just been found to be one of the two
        // fields. A false result hands the key on to the field as usual.
        return SizeKeyPress(static_cast<QLineEdit*>(watched), static_cast<QKeyEvent*>(event));
    }
    return QDialog::eventFilter(watched, event);
}

void DimensionDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimised window.
    // Skipping them keeps a half-typed unit from being replaced.
    if (!event->spontaneous()) {
        SelectDefaultUnit();
    }
}

bool RunDimensionDialog(QWidget* parent, SettingsRecord& settings) {
    DimensionDialog dialog(parent);
    dialog.CopyIn(settings);
    // Centred on the desktop (the primary screen), not over the main window.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // On a 1920 by 1080 screen starting at 0,0 the 289 by 187 dialog goes to 815, 446. The
        // move must precede exec, since a dialog that has not been moved is placed by Qt itself
        // when shown.
        QRect box(QPoint(0, 0), dialog.size());
        box.moveCenter(screen->geometry().center());
        dialog.move(box.topLeft());
    }
    const bool ok = dialog.exec() == QDialog::Accepted;
    if (ok) {
        dialog.CopyBack(settings);
    }
    return ok;
}

} // namespace estampor
