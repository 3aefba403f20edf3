/*
 * Lets the user enter a custom print width, height and unit in a modal dialog. RunDimensionDialog
 * copies a SettingsRecord into the controls, runs the dialog and copies the controls back only
 * after OK, so cancelling leaves the caller's record untouched. In between, the values live only
 * as text in the widgets. OK goes through accept(), which has CustomSizeProblem judge both sizes
 * and keeps the dialog open while one is refused. Typed commas pass through eventFilter and become
 * full stops before a field sees them.
 */
#include "settings/Udimpers.h"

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

TDimPers::TDimPers(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DimPers"));
    setWindowTitle(QStringLiteral("Dimensions"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);
    setFont(DialogFont());
    setFixedSize(289, 187);

    Label1 = new QLabel(QStringLiteral("Largeur:"), this);
    // A label grows past 39 pixels when the font needs more, so its text is not cut; it has 56
    // pixels before the field at x 84.
    Label1->setGeometry(28, 16, std::max(39, Label1->sizeHint().width()), 13);
    // A default-built SettingsRecord supplies the starting text here and in BitBtn2Click, so the
    // two cannot drift apart.
    Largeur = new QLineEdit(SettingsRecord{}.Largeur, this);
    Largeur->setGeometry(84, 12, 121, 21);
    Label2 = new QLabel(QStringLiteral("Hauteur:"), this);
    Label2->setGeometry(28, 44, std::max(41, Label2->sizeHint().width()), 13);
    Hauteur = new QLineEdit(SettingsRecord{}.Hauteur, this);
    Hauteur->setGeometry(84, 40, 121, 21);

    Unites = new QComboBox(this);
    Unites->setEditable(true);
    // Typing never adds items: the list is the two units.
    Unites->setInsertPolicy(QComboBox::NoInsert);
    Unites->addItems({QStringLiteral("Pouces"), QStringLiteral("Centimètres")});
    Unites->setCurrentIndex(-1);
    // This text matches neither item, so SelectedUnit() gives -1 until CopyIn or FormShow chooses
    // a unit.
    Unites->setEditText(QStringLiteral("Unites"));
    Unites->setGeometry(94, 68, 101, 21);

    BitBtn2 = new QPushButton(QStringLiteral("R.A.Z."), this);
    BitBtn2->setGeometry(20, 108, 75, 25);
    BitBtn3 = new QPushButton(QStringLiteral("Annuler"), this);
    BitBtn3->setGeometry(108, 108, 75, 25);
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setGeometry(195, 108, 75, 25);
    BitBtn1->setDefault(true);
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(BitBtn3, &QPushButton::clicked, this, &QDialog::reject);
    // QDialog::accept is virtual, so this connection reaches TDimPers::accept() and its checks.
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    Label3 = new QLabel(
        QStringLiteral("La dimension par défaut correspond à celle de la feuille à insérer dans le "
                       "couvercle d'un boitier de cédérom, et cela en pouces."),
        this);
    Label3->setGeometry(0, 137, 289, 50);
    Label3->setAlignment(Qt::AlignCenter);
    Label3->setWordWrap(true);

    Probleme = new QLabel(this);
    Probleme->setObjectName(QStringLiteral("Probleme"));
    // The message takes the exact place of Label3, so whoever shows one must hide the other, as
    // accept() and BitBtn2Click do.
    Probleme->setGeometry(Label3->geometry());
    Probleme->setAlignment(Qt::AlignCenter);
    Probleme->setWordWrap(true);
    Probleme->setStyleSheet(QStringLiteral("color: #b00000;"));
    Probleme->hide();

    Largeur->installEventFilter(this);
    Hauteur->installEventFilter(this);

    setTabOrder(Largeur, Hauteur);
    setTabOrder(Hauteur, Unites);
    setTabOrder(Unites, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, BitBtn3);
    Largeur->setFocus();

    Label1->setBuddy(Largeur);
    Label2->setBuddy(Hauteur);
    const struct {
        QWidget* control;
        const char* name;
        const char* description;
    } spoken[] = {
        {Largeur, "Largeur", "Largeur de l'image imprimée, dans l'unité choisie."},
        {Hauteur, "Hauteur", "Hauteur de l'image imprimée, dans l'unité choisie."},
        {Unites, "Unités", "Pouces ou centimètres."},
        {BitBtn2, "R.A.Z.", "Remise à zéro : 4.75 pouces de large et de haut."},
        {BitBtn3, "Annuler", "Ferme sans rien changer."},
        {BitBtn1, "OK", "Garde ces dimensions et ferme."},
    };
    for (const auto& s : spoken) {
        // The table holds narrow strings with accented letters, hence the conversion from UTF-8.
        s.control->setAccessibleName(QString::fromUtf8(s.name));
        s.control->setAccessibleDescription(QString::fromUtf8(s.description));
    }
}

// Goes by the text shown, since the box can be typed in. The match is on the whole text and
// ignores case: "pouces" gives 0, "pou" gives -1.
int TDimPers::SelectedUnit() const {
    return Unites->findText(Unites->currentText(), Qt::MatchFixedString);
}

void TDimPers::CopyIn(const SettingsRecord& s) {
    Largeur->setText(s.Largeur);
    Hauteur->setText(s.Hauteur);
    // Any other number leaves the box as it is; FormShow then falls back to the first unit if the
    // text names none.
    if (s.Unites == 0 || s.Unites == 1) {
        Unites->setCurrentIndex(s.Unites);
    }
}

void TDimPers::CopyBack(SettingsRecord& s) const {
    s.Largeur = Largeur->text();
    s.Hauteur = Hauteur->text();
    s.Unites = SelectedUnit();
}

// Checks the width, then the height, and stops at the first problem. Only the call to the base
// class closes the dialog, so returning early keeps it open.
void TDimPers::accept() {
    struct Field {
        QLineEdit* edit;
        const char* name;
    };
    for (const Field& f : {Field{Largeur, "largeur"}, Field{Hauteur, "hauteur"}}) {
        // A comma that came in other than by a key press (pasted) is read as a full stop too.
        if (f.edit->text().contains(QLatin1Char(','))) {
            // The corrected text goes back into the field because CopyBack reads it from there:
            // "12,5" is stored as "12.5".
            f.edit->setText(f.edit->text().replace(QLatin1Char(','), QLatin1Char('.')));
        }
        const std::string problem = CustomSizeProblem(f.name, f.edit->text().toStdString());
        if (!problem.empty()) {
            Probleme->setText(QString::fromStdString(problem));
            Label3->hide();
            Probleme->show();
            f.edit->setFocus();
            // With the refused text selected, the next key typed replaces it.
            f.edit->selectAll();
            return;
        }
    }
    QDialog::accept();
}

void TDimPers::FormShow() {
    if (SelectedUnit() < 0) {
        Unites->setCurrentIndex(0);
        // The text is set along with the index because SelectedUnit() looks at the text.
        Unites->setEditText(Unites->itemText(0));
    }
}

// Also takes away the message of an earlier refusal. The dialog stays open, and the caller's
// record changes only if OK follows.
void TDimPers::BitBtn2Click() {
    Probleme->hide();
    Label3->show();
    Largeur->setText(SettingsRecord{}.Largeur);
    Hauteur->setText(SettingsRecord{}.Hauteur);
    Unites->setCurrentIndex(0);
    Unites->setEditText(Unites->itemText(0));
}

// Returns true when the key was a comma and has been dealt with, so the field never receives it;
// false lets the field handle the key as usual.
bool TDimPers::LargeurKeyPress(QLineEdit* edit, QKeyEvent* event) {
    if (event->text() != QStringLiteral(",")) {
        return false;
    }
    // The new event passes through eventFilter too, but its text is a full stop, so it is not
    // replaced a second time. sendEvent delivers it before returning, which lets it live on the
    // stack.
    QKeyEvent stop(QEvent::KeyPress, Qt::Key_Period, event->modifiers(), QStringLiteral("."),
                   event->isAutoRepeat(), static_cast<quint16>(event->count()));
    QCoreApplication::sendEvent(edit, &stop);
    return true;
}

bool TDimPers::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == Largeur || watched == Hauteur)) {
        return LargeurKeyPress(static_cast<QLineEdit*>(watched), static_cast<QKeyEvent*>(event));
    }
    return QDialog::eventFilter(watched, event);
}

void TDimPers::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance on restoring a minimised
    // window, and must not change the unit being typed.
    if (!event->spontaneous()) {
        FormShow();
    }
}

bool RunDimensionDialog(QWidget* parent, SettingsRecord& settings) {
    TDimPers dialog(parent);
    dialog.CopyIn(settings);
    // Centred on the desktop (the primary screen), not over the main window.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The constructor fixed the size, so it is known before the dialog is shown. On a 1920 x
        // 1080 screen at the origin, the centre (959, 539) puts the corner at (815, 446).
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
