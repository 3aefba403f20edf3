/*
 * Builds the configuration window, loads a settings record into its controls and writes the
 * controls back when the user accepts. RunConfigDialog sets the order: construct, CopyIn, install
 * the page painter, run modally, then CopyBack only after OK. Meanwhile the position and footer
 * controls ask the page picture to repaint, and each repaint draws a fresh Draft, which is the
 * copied-in record with those choices laid over it. CopyBack and Draft both go through
 * CopyPageChoices, so the picture and the stored result read the same controls the same way. Radio
 * button numbers are cast straight to and from enum values, which ties the order of the buttons to
 * those enums.
 */
#include "settings/ConfigDialog.h"

#include "resample/resample.h"
#include "settings/DialogWidgets.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <utility>

namespace estampor {

namespace {

// Width of the column that holds the picture of the page.
constexpr int kLayoutColumn = 200;

// Check boxes are as wide as their caption needs and at least as wide as laid out.
QCheckBox* MakeCheckBox(const QString& caption, int left, int top, int width, QWidget* parent) {
    // The black caption is set in the palette so that it does not follow the desktop's colours,
    // since the box stands on a painted gradient. The width is measured from the size hint, so a
    // font wider than expected lengthens the box instead of cutting its caption. The parent owns
    // the box that is returned.
    auto* box = new QCheckBox(caption, parent);
    QPalette palette = box->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    box->setPalette(palette);
    box->setGeometry(left, top, std::max(width, box->sizeHint().width()), 18);
    return box;
}

// The page beside the controls, drawn by the dialog's painter.
class LayoutPictureWidget : public QWidget {
  public:
    // The dialog is borrowed, not owned. The widget is placed inside that same dialog's panel, so
    // Qt's parent ownership deletes it along with the dialog.
    LayoutPictureWidget(const ConfigDialog& dialog, QWidget* parent) : QWidget(parent), dialog_(dialog) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter canvas(this);
        // The target is the widget's own rectangle, starting at 0,0, so the painter works in the
        // picture's coordinates and not the dialog's.
        dialog_.PaintLayout(canvas, QRectF(rect()));
    }

  private:
    const ConfigDialog& dialog_;
};

// The geometry is fixed as given, with no widening to the caption as MakeCheckBox does, so a
// longer caption needs a wider rectangle from the caller.
QPushButton* MakeButton(const QString& caption, const QRect& geometry, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setGeometry(geometry);
    return button;
}

} // namespace

// Every control is created here once and owned through its parent, so the public pointers stay
// valid for as long as the dialog lives. The shared set-up has to come first: it gives the dialog
// its font, which the children inherit and which the size hints below are measured in.
ConfigDialog::ConfigDialog(QWidget* parent) : QDialog(parent) {
    // The controls keep their places; the page's picture takes a column on the right.
    SetUpFixedDialog(*this, QStringLiteral("ConfigDialog"), QStringLiteral("Configuration"),
                     QSize(420 + kLayoutColumn, 441));

    // The panel covers the whole dialog, and the controls are its children so that they are drawn
    // over the gradient. From yellow to red only the green component changes, from 255 down to 0.
    BackgroundPanel = new FillPanel(QColor(255, 255, 0), QColor(255, 0, 0), 64, this);
    BackgroundPanel->setGeometry(0, 0, 420 + kLayoutColumn, 441);
    QWidget* panel = BackgroundPanel;

    C_Imprime_Sans_Question =
        MakeCheckBox(QStringLiteral("Imprime sans poser de question OUI/NON"), 8, 8, 222, panel);
    C_Imprime_Directement = MakeCheckBox(
        QStringLiteral("Imprime directement sans être obligé de cliquer sur le bouton Imprimante"), 8, 24,
        361, panel);
    C_Garde_Image = MakeCheckBox(QStringLiteral("Garde en mémoire l'image qui vient d'être imprimée."), 8, 40,
                                 263, panel);
    C_Toujours_premier_plan = MakeCheckBox(QStringLiteral("Toujours au premier plan"), 8, 56, 139, panel);
    C_Compteur_Auto =
        MakeCheckBox(QStringLiteral("Mémorisation du compteur de fichier JPG"), 8, 72, 216, panel);
    C_memorise_imprimante = MakeCheckBox(QStringLiteral("Mémorisation de l'imprimante"), 8, 88, 157, panel);

    // The items fill three columns downwards, so the first three form the left column, then the
    // middle, then the right, like places on a sheet. An item's number is stored as the
    // PrintPosition value, so reordering this list would change the meaning of saved settings.
    C_Position_Impression = new RadioGroup(QStringLiteral("Position de l'impression"),
                                           {QStringLiteral("HG"), QStringLiteral("G"), QStringLiteral("BG"),
                                            QStringLiteral("H"), QStringLiteral("C"), QStringLiteral("B"),
                                            QStringLiteral("HD"), QStringLiteral("D"), QStringLiteral("BD")},
                                           3, panel);
    C_Position_Impression->setGeometry(20, 124, 345, 75);
    QStringList filters;
    // Taking the captions in table order makes each button's number equal to its ResampleFilter
    // value; button 2 is Hermite. With seven filters in three columns, the columns hold 3, 3 and 1
    // buttons.
    for (const FilterRecord& filter : FilterTable) {
        filters.push_back(QString::fromUtf8(filter.caption));
    }
    C_filtre = new RadioGroup(QStringLiteral("Filtre pour mise à l'échelle"), filters, 3, panel);
    C_filtre->setGeometry(20, 212, 345, 75);

    // Controls given this group as parent are placed relative to its top left corner, and they
    // move with it.
    FooterGroup =
        new FramedGroup(QStringLiteral("Pied de page/légende"), 13, FramedGroup::Frame::Inset3, panel);
    FooterGroup->setGeometry(10, 308, 187, 125);
    C_Imprime_Heure = MakeCheckBox(QStringLiteral("Heure"), 6, 20, 52, FooterGroup);
    C_Imprime_Date = MakeCheckBox(QStringLiteral("Date"), 6, 38, 46, FooterGroup);
    C_Imprime_Usager = MakeCheckBox(QStringLiteral("Nom d'usager"), 66, 20, 88, FooterGroup);
    C_Imprime_Ordinateur = MakeCheckBox(QStringLiteral("Nom de l'ordinateur"), 66, 38, 114, FooterGroup);
    C_Legende = MakeCheckBox(QStringLiteral("Imprime comme une légende"), 6, 56, 158, FooterGroup);
    FooterTextLabel = new QLabel(QStringLiteral("Texte personnalisé:"), FooterGroup);
    FooterTextLabel->setGeometry(6, 76, std::max(92, FooterTextLabel->sizeHint().width()), 13);
    C_Texte_a_Imprimer = new QLineEdit(FooterGroup);
    C_Texte_a_Imprimer->setGeometry(6, 90, 175, 21);

    QualityGroup =
        new FramedGroup(QStringLiteral("Qualité JPEG"), 16, FramedGroup::Frame::RaisedBumpRed, panel);
    QualityGroup->setGeometry(198, 312, 195, 81);
    QualityLabel = new QLabel(QStringLiteral("Très bonne = 100\nMoyenne = 70\nBasse = 25\nTrès basse = 1"),
                              QualityGroup);
    QualityLabel->setGeometry(12, 24, std::max(84, QualityLabel->sizeHint().width()), 52);
    C_Facteur_JPEG = new SpinEdit(QualityGroup);
    // The range has to be set before CopyIn loads a value. A spin box starts with a range of 0 to
    // 99, so a stored 100 would otherwise be cut to 99.
    C_Facteur_JPEG->setRange(1, 100);
    C_Facteur_JPEG->setSingleStep(1);
    QPalette yellow = C_Facteur_JPEG->palette();
    yellow.setColor(QPalette::Base, QColor(255, 255, 0));
    C_Facteur_JPEG->setPalette(yellow);
    C_Facteur_JPEG->setGeometry(111, 33, 73, 21);

    CancelButton = MakeButton(QStringLiteral("Annuler"), QRect(232, 401, 75, 25), panel);
    OkButton = MakeButton(QStringLiteral("OK"), QRect(316, 401, 75, 25), panel);
    OkButton->setDefault(true);
    // Neither button touches the settings. They only end the modal run with a result, and
    // RunConfigDialog decides from it whether to copy back.
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);

    LayoutCaption = new QLabel(QStringLiteral("Aperçu de la page"), panel);
    LayoutCaption->setGeometry(420, 104, kLayoutColumn - 10, 16);
    // The picture gets the dialog itself and not a settings record, so it can ask for the current
    // state of the controls at each paint.
    LayoutPicture = new LayoutPictureWidget(*this, panel);
    LayoutPicture->setObjectName(QStringLiteral("LayoutPicture"));
    LayoutPicture->setGeometry(420, 124, kLayoutColumn - 10, 269);
    LayoutPicture->setAccessibleName(QStringLiteral("Aperçu de la page"));
    LayoutPicture->setAccessibleDescription(
        QStringLiteral("Où l'image et le pied de page seront imprimés sur la feuille."));
    // Each control that moves the picture or the footer redraws the page.
    const auto redraw = [this] { LayoutPicture->update(); };
    // LayoutPicture is the context object of these connections, so they end when it is destroyed
    // and the lambda cannot then run on a dead picture.
    for (QCheckBox* box :
         {C_Imprime_Heure, C_Imprime_Date, C_Imprime_Usager, C_Imprime_Ordinateur, C_Legende}) {
        connect(box, &QCheckBox::toggled, LayoutPicture, redraw);
    }
    connect(C_Texte_a_Imprimer, &QLineEdit::textChanged, LayoutPicture, redraw);
    for (int i = 0; i < C_Position_Impression->Count(); ++i) {
        // Changing the position toggles two buttons, the one left and the one chosen, so this runs
        // twice. The update requests are merged into one repaint by Qt.
        connect(C_Position_Impression->Item(i), &QRadioButton::toggled, LayoutPicture, redraw);
    }

    // Keyboard order: the panel's controls by their tab order, each group's controls in place.
    QList<QWidget*> chain = {C_Imprime_Sans_Question,
                             C_Imprime_Directement,
                             C_Garde_Image,
                             CancelButton,
                             OkButton,
                             C_Imprime_Heure,
                             C_Imprime_Date,
                             C_Imprime_Usager,
                             C_Imprime_Ordinateur,
                             C_Texte_a_Imprimer,
                             C_Legende,
                             C_Facteur_JPEG};
    // Every item of a group joins the chain, although Tab then lands on the selected one:
    // RadioGroup's event filter sends the focus there.
    for (int i = 0; i < C_Position_Impression->Count(); ++i) {
        chain.append(C_Position_Impression->Item(i));
    }
    chain.append({C_Toujours_premier_plan, C_Compteur_Auto, C_memorise_imprimante});
    for (int i = 0; i < C_filtre->Count(); ++i) {
        chain.append(C_filtre->Item(i));
    }
    // Each call places one control after another, so the pairs must be linked from front to back:
    // first to second, then second to third. A control missing from the list would keep a place
    // given by the order of creation.
    for (int i = 1; i < chain.size(); ++i) {
        setTabOrder(chain[i - 1], chain[i]);
    }
    // Asking for focus before the window is shown is enough: Qt remembers the choice and applies
    // it when the dialog becomes active.
    C_Imprime_Sans_Question->setFocus();

    // What a screen reader says of each control beyond its caption. The dialog shows no hints,
    // so these are its only explanations.
    const struct {
        QWidget* control;
        const char* name; // nullptr: the caption
        const char* description;
    } spoken[] = {
        {C_Imprime_Sans_Question, nullptr, "L'impression part sans demander de confirmation."},
        {C_Imprime_Directement, nullptr, "Chaque capture de l'écran est imprimée aussitôt."},
        {C_Garde_Image, nullptr, "L'image reste dans la fenêtre après l'impression."},
        {C_Toujours_premier_plan, nullptr, "La fenêtre reste au-dessus des autres."},
        {C_Compteur_Auto, nullptr, "Le numéro du prochain fichier JPG est repris au prochain démarrage."},
        {C_memorise_imprimante, nullptr, "L'imprimante choisie est reprise au prochain démarrage."},
        {C_Position_Impression, nullptr,
         "Place de l'image sur la feuille : H en haut, B en bas, G à gauche, D à droite, C au centre."},
        {C_filtre, nullptr, "Filtre des réductions à 75 %, 66 % et 50 %."},
        {FooterGroup, nullptr, "Ce qui est imprimé avec l'image."},
        {C_Imprime_Heure, nullptr, "Imprime l'heure de l'impression."},
        {C_Imprime_Date, nullptr, "Imprime la date de l'impression."},
        {C_Imprime_Usager, nullptr, "Imprime le nom de l'usager."},
        {C_Imprime_Ordinateur, nullptr, "Imprime le nom de l'ordinateur."},
        {C_Legende, nullptr, "Le pied de page est imprimé sous l'image plutôt qu'au bas de la feuille."},
        {C_Texte_a_Imprimer, "Texte personnalisé", "Texte libre imprimé avec l'image."},
        {QualityGroup, nullptr, "Qualité des fichiers JPG enregistrés."},
        {C_Facteur_JPEG, "Qualité JPEG",
         "De 1 à 100 : très bonne = 100, moyenne = 70, basse = 25, très basse = 1."},
        {CancelButton, nullptr, "Ferme sans rien changer."},
        {OkButton, nullptr, "Garde les réglages choisis et ferme."},
    };
    for (const auto& s : spoken) {
        // With no name given, the accessible name is left alone. Check boxes and buttons are then
        // known by their caption text, while RadioGroup and FramedGroup have already set theirs in
        // their constructors because they paint their captions.
        if (s.name != nullptr) {
            s.control->setAccessibleName(QString::fromUtf8(s.name));
        }
        s.control->setAccessibleDescription(QString::fromUtf8(s.description));
    }
    // The buddy link ties the label to the text field for assistive tools, as the two are
    // otherwise separate widgets.
    FooterTextLabel->setBuddy(C_Texte_a_Imprimer);
    // The position's items are abbreviations; their names say them in full.
    const char* const positions[] = {"En haut à gauche", "À gauche",  "En bas à gauche",
                                     "En haut",          "Au centre", "En bas",
                                     "En haut à droite", "À droite",  "En bas à droite"};
    // The names are matched to the buttons by index alone, so the array must follow the order of
    // the item list above and have an entry for each item. Item 2, "BG", is read as "En bas à
    // gauche".
    for (int i = 0; i < C_Position_Impression->Count(); ++i) {
        QRadioButton* item = C_Position_Impression->Item(i);
        item->setAccessibleName(QString::fromUtf8(positions[i]));
        item->setAccessibleDescription(QStringLiteral("Position de l'impression : ") + item->text());
    }
    // The filter captions are full words already, so only a description is added, to say which
    // group the button belongs to.
    for (int i = 0; i < C_filtre->Count(); ++i) {
        QRadioButton* item = C_filtre->Item(i);
        item->setAccessibleDescription(QStringLiteral("Filtre pour mise à l'échelle : ") + item->text());
    }
}

// The whole record is kept as well as shown, because Draft needs the fields that the picture's
// controls do not cover. Setting the controls also fires their change signals, which merely
// schedules repaints of the picture.
void ConfigDialog::CopyIn(const SettingsRecord& s) {
    copied_ = s;
    C_Imprime_Sans_Question->setChecked(s.Imprime_Sans_Question);
    C_Imprime_Directement->setChecked(s.Imprime_Directement);
    C_Garde_Image->setChecked(s.Garde_Image);
    // The spin box holds its value within 1 to 100, so a stored 0 appears as 1 and is written back
    // as 1 on OK.
    C_Facteur_JPEG->setValue(s.Facteur_JPEG);
    C_Imprime_Heure->setChecked(s.Imprime_Heure);
    C_Legende->setChecked(s.Legende);
    C_Imprime_Date->setChecked(s.Imprime_Date);
    C_Imprime_Usager->setChecked(s.Imprime_Usager);
    C_Imprime_Ordinateur->setChecked(s.Imprime_Ordinateur);
    C_Texte_a_Imprimer->setText(s.Texte_a_Imprimer);
    C_Toujours_premier_plan->setChecked(s.Toujours_premier_plan);
    // RadioGroup brings the number into its items: 12 would select the last one, number 8, and a
    // negative number selects none.
    C_Position_Impression->SetItemIndex(static_cast<int>(s.Position_Impression));
    C_filtre->SetItemIndex(static_cast<int>(s.Filtre));
    C_Compteur_Auto->setChecked(s.Compteur_Auto);
    C_memorise_imprimante->setChecked(s.Memorise_imprimante);
}

// Writes only the fields this dialog edits; anything else in the record stays as the caller had
// it.
void ConfigDialog::CopyBack(SettingsRecord& s, const std::function<void()>& applyStayOnTop) {
    s.Imprime_Sans_Question = C_Imprime_Sans_Question->isChecked();
    s.Imprime_Directement = C_Imprime_Directement->isChecked();
    s.Garde_Image = C_Garde_Image->isChecked();
    s.Toujours_premier_plan = C_Toujours_premier_plan->isChecked();
    // At this moment the record is only partly updated: the confirmation, direct printing, image
    // keeping and stay-on-top fields are new, while quality, footer, position and filter still
    // hold the old values. The callback may rely on the former only. An empty function is skipped.
    if (applyStayOnTop) {
        applyStayOnTop();
    }
    // Text still being typed counts, brought into the range as on leaving the field.
    C_Facteur_JPEG->interpretText();
    // With 250 typed, SpinEdit turns the text into 100 and that is stored; with the field emptied,
    // the last value comes back.
    s.Facteur_JPEG = C_Facteur_JPEG->value();
    CopyPageChoices(s);
    s.Filtre = static_cast<ResampleFilter>(C_filtre->ItemIndex());
    s.Compteur_Auto = C_Compteur_Auto->isChecked();
    s.Memorise_imprimante = C_memorise_imprimante->isChecked();
}

// The repaint is needed because the picture may already have been drawn with the previous painter.
// An empty painter is accepted and leaves the area undrawn.
void ConfigDialog::SetLayoutPainter(LayoutPainter painter) {
    painter_ = std::move(painter);
    LayoutPicture->update();
}

// Returns a copy, so a painter cannot alter the settings being edited. Filter, quality and the
// other options keep their copied-in values here even if their controls have changed since.
SettingsRecord ConfigDialog::Draft() const {
    SettingsRecord s = copied_;
    CopyPageChoices(s);
    return s;
}

// A footer or position field added to the dialog belongs here rather than in CopyBack, or the page
// picture would not show it. It also needs its own redraw connection in the constructor.
void ConfigDialog::CopyPageChoices(SettingsRecord& s) const {
    s.Imprime_Heure = C_Imprime_Heure->isChecked();
    s.Legende = C_Legende->isChecked();
    s.Imprime_Date = C_Imprime_Date->isChecked();
    s.Imprime_Usager = C_Imprime_Usager->isChecked();
    s.Imprime_Ordinateur = C_Imprime_Ordinateur->isChecked();
    s.Texte_a_Imprimer = C_Texte_a_Imprimer->text();
    // No item selected prints at the top left, as any index outside the items does.
    s.Position_Impression = static_cast<PrintPosition>(C_Position_Impression->ItemIndex());
}

// The draft is rebuilt from the controls at every paint, so there is no cached copy to keep in
// step with them.
void ConfigDialog::PaintLayout(QPainter& canvas, const QRectF& target) const {
    if (painter_) {
        painter_(canvas, target, Draft());
    }
}

// The dialog lives on the stack for the whole call, which lets CopyBack read the controls after
// exec has returned and the window is closed. On cancel the function returns before CopyBack, so
// neither the settings nor the stay-on-top callback is touched.
bool RunConfigDialog(QWidget* parent, SettingsRecord& settings, const std::function<void()>& applyStayOnTop,
                     ConfigDialog::LayoutPainter layoutPainter) {
    ConfigDialog dialog(parent);
    dialog.CopyIn(settings);
    dialog.SetLayoutPainter(std::move(layoutPainter));
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    dialog.CopyBack(settings, applyStayOnTop);
    return true;
}

} // namespace estampor
