/*
 * Drives the settings dialog with simulated mouse and keyboard input and checks its layout, the
 * ranges it enforces, its tab order and what it writes back to a SettingsRecord. Some tests build
 * a ConfigDialog directly and call CopyIn or read its widgets; the others go through
 * RunConfigDialog, which does not return until the dialog ends. For that second kind the action is
 * queued with WhenModal first and then runs inside the dialog's own event loop, so it has to end
 * the dialog itself by a click, a key, close() or reject(). RunDialog wraps that order and counts
 * the calls to the stay-on-top callback. Edited and ChangeEveryControl supply the two contrasting
 * sets of values used to tell a kept record from an overwritten one.
 */
#include "settings/ConfigDialog.h"
#include "settings/DialogWidgets.h"
#include "tests/settings/DialogDriver.h"
#include "tests/settings/SettingsTestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace estampor {
namespace {

using test::WhenModal;

// The record with every field the dialog edits away from its default.
SettingsRecord Edited() {
    SettingsRecord s;
    s.Imprime_Sans_Question = true;
    s.Imprime_Directement = true;
    s.Garde_Image = true;
    s.Toujours_premier_plan = false;
    // Lies inside 1 to 100, the range the field accepts. A value outside it would be changed on
    // the way through the dialog, and the test that presses OK without edits would no longer get
    // the same record back.
    s.Facteur_JPEG = 37;
    s.Imprime_Heure = true;
    s.Legende = false;
    s.Imprime_Date = true;
    s.Imprime_Usager = true;
    s.Imprime_Ordinateur = true;
    s.Texte_a_Imprimer = QStringLiteral("Service « compta »");
    // This position and the filter below differ from the items ChangeEveryControl picks
    // (BottomLeft and Mitchell), so a cancelled dialog that wrote its controls back would be
    // noticed.
    s.Position_Impression = PrintPosition::TopLeft;
    s.Filtre = ResampleFilter::Lanczos3;
    s.Compteur_Auto = false;
    s.Memorise_imprimante = true;
    return s;
}

// Compares every field, so that "unchanged" also covers the fields the dialog must not touch.
const auto ExpectSame = test::ExpectSameRecord;

// Changes every control of the dialog with the mouse and the keyboard.
void ChangeEveryControl(ConfigDialog& d) {
    // Each click toggles its box, so the result depends on the record loaded before: from the
    // defaults the boxes end up as in Edited, and from Edited they return to the defaults.
    for (QCheckBox* box :
         {d.C_Imprime_Sans_Question, d.C_Imprime_Directement, d.C_Garde_Image, d.C_Toujours_premier_plan,
          d.C_Compteur_Auto, d.C_memorise_imprimante, d.C_Imprime_Heure, d.C_Imprime_Date, d.C_Imprime_Usager,
          d.C_Imprime_Ordinateur, d.C_Legende}) {
        // Clicks 6 pixels from the left edge rather than in the centre, which mouseClick would use
        // by default, so that the hit does not depend on how far the caption reaches across the
        // widget.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }
    // Selecting the whole text first makes the typed characters replace it instead of being
    // inserted into it.
    d.C_Texte_a_Imprimer->selectAll();
    QTest::keyClicks(d.C_Texte_a_Imprimer, "nouveau");
    d.C_Facteur_JPEG->setFocus();
    d.C_Facteur_JPEG->selectAll();
    QTest::keyClicks(d.C_Facteur_JPEG, "12");
    // Item 2 is "BG", stored as BottomLeft, and item 6 of the filter group is "Mitchel", stored as
    // Mitchell. OkCopiesBackEveryChangedControl relies on both indexes.
    QTest::mouseClick(d.C_Position_Impression->Item(2), Qt::LeftButton, {}, QPoint(6, 8));
    QTest::mouseClick(d.C_filtre->Item(6), Qt::LeftButton, {}, QPoint(6, 8));
}

// What one run of the dialog gave: the return value of RunConfigDialog, and how often it called
// the callback that applies the stacking. The tests expect one call after OK and none after a
// cancel.
struct RunResult {
    bool ok;
    int stayOnTopCalls;
};

// Runs the dialog to its end with the given action and reports the outcome. The settings are
// passed by reference, so the caller inspects the same record the dialog worked on.
RunResult RunDialog(QWidget* parent, SettingsRecord& settings, std::function<void(ConfigDialog&)> action) {
    int calls = 0;
    // Must come before RunConfigDialog, which blocks while the dialog is open. The timer started
    // here polls every 5 ms from within that loop and calls the action once the dialog is the
    // visible active modal widget; after 60 seconds it records a failure and closes whatever modal
    // widget is there.
    WhenModal<ConfigDialog>(std::move(action));
    const bool ok = RunConfigDialog(parent, settings, [&calls] { ++calls; });
    return {ok, calls};
}

TEST(ConfigDialog, WindowAndControlsAreLaidOutAsDesigned) {
    ConfigDialog d;
    EXPECT_EQ(d.windowTitle(), "Configuration");
    // The designed 420 x 441, grown to the right for the picture of the page.
    EXPECT_EQ(d.size(), QSize(620, 441));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(d.minimumSize(), d.maximumSize()) << "fixed frame";
    EXPECT_FALSE(d.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(d.font().pixelSize(), 11);
    EXPECT_EQ(d.BackgroundPanel->geometry(), QRect(0, 0, 620, 441));

    // One row of the expected layout. The rectangle is relative to the parent, and sizedToCaption
    // marks widgets whose width may exceed the designed one because it follows the text.
    struct Control {
        QWidget* widget;
        QWidget* parent;
        QRect designed;
        QString caption;
        bool sizedToCaption;
    };
    QWidget* panel = d.BackgroundPanel;
    const Control controls[] = {
        {d.C_Imprime_Sans_Question, panel, {8, 8, 222, 18}, "Imprime sans poser de question OUI/NON", true},
        {d.C_Imprime_Directement,
         panel,
         {8, 24, 361, 18},
         "Imprime directement sans être obligé de cliquer sur le bouton Imprimante",
         true},
        {d.C_Garde_Image,
         panel,
         {8, 40, 263, 18},
         "Garde en mémoire l'image qui vient d'être imprimée.",
         true},
        {d.C_Toujours_premier_plan, panel, {8, 56, 139, 18}, "Toujours au premier plan", true},
        {d.C_Compteur_Auto, panel, {8, 72, 216, 18}, "Mémorisation du compteur de fichier JPG", true},
        {d.C_memorise_imprimante, panel, {8, 88, 157, 18}, "Mémorisation de l'imprimante", true},
        {d.C_Position_Impression, panel, {20, 124, 345, 75}, "Position de l'impression", false},
        {d.C_filtre, panel, {20, 212, 345, 75}, "Filtre pour mise à l'échelle", false},
        {d.FooterGroup, panel, {10, 308, 187, 125}, "Pied de page/légende", false},
        {d.C_Imprime_Heure, d.FooterGroup, {6, 20, 52, 18}, "Heure", true},
        {d.C_Imprime_Date, d.FooterGroup, {6, 38, 46, 18}, "Date", true},
        {d.C_Imprime_Usager, d.FooterGroup, {66, 20, 88, 18}, "Nom d'usager", true},
        {d.C_Imprime_Ordinateur, d.FooterGroup, {66, 38, 114, 18}, "Nom de l'ordinateur", true},
        {d.C_Legende, d.FooterGroup, {6, 56, 158, 18}, "Imprime comme une légende", true},
        {d.FooterTextLabel, d.FooterGroup, {6, 76, 92, 13}, "Texte personnalisé:", true},
        {d.C_Texte_a_Imprimer, d.FooterGroup, {6, 90, 175, 21}, "", false},
        {d.QualityGroup, panel, {198, 312, 195, 81}, "Qualité JPEG", false},
        {d.QualityLabel,
         d.QualityGroup,
         {12, 24, 84, 52},
         "Très bonne = 100\nMoyenne = 70\nBasse = 25\nTrès basse = 1",
         true},
        {d.C_Facteur_JPEG, d.QualityGroup, {111, 33, 73, 21}, "", false},
        {d.CancelButton, panel, {232, 401, 75, 25}, "Annuler", false},
        {d.OkButton, panel, {316, 401, 75, 25}, "OK", false},
    };
    for (const auto& c : controls) {
        // The edit fields have an empty caption, so a failure there is labelled with the widget's
        // class name instead.
        SCOPED_TRACE(c.caption.isEmpty() ? c.widget->metaObject()->className() : c.caption.toStdString());
        EXPECT_EQ(c.widget->parentWidget(), c.parent);
        const QRect g = c.widget->geometry();
        EXPECT_EQ(g.topLeft(), c.designed.topLeft());
        EXPECT_EQ(g.height(), c.designed.height());
        if (c.sizedToCaption) {
            // At least as designed, wider when the desktop font needs it, never clipped.
            EXPECT_GE(g.width(), c.designed.width());
            EXPECT_GE(g.width(), c.widget->sizeHint().width());
            // QRect::right() is x + width - 1, hence the - 1 on the parent side. For "Nom de
            // l'ordinateur" the designed right edge is 66 + 114 - 1 = 179, and the footer group,
            // 187 wide, allows up to 186.
            EXPECT_LE(g.right(), c.parent->width() - 1) << "runs out of its parent";
        } else {
            EXPECT_EQ(g.width(), c.designed.width());
        }
        // Matches the check boxes and also the two push buttons. The groups and the edit fields
        // match neither branch; the captions of the groups are compared after the loop.
        if (auto* box = qobject_cast<QAbstractButton*>(c.widget)) {
            EXPECT_EQ(box->text(), c.caption);
        } else if (auto* label = qobject_cast<QLabel*>(c.widget)) {
            EXPECT_EQ(label->text(), c.caption);
            // A label may be up to 2 pixels lower than its size hint. This matters most for the
            // quality label, which holds four lines in a fixed height of 52.
            EXPECT_GE(g.height(), label->sizeHint().height() - 2) << "label lines cut off";
        }
    }
    EXPECT_EQ(d.C_Position_Impression->Caption(), "Position de l'impression");
    EXPECT_EQ(d.C_filtre->Caption(), "Filtre pour mise à l'échelle");
    EXPECT_EQ(d.FooterGroup->Caption(), "Pied de page/légende");
    EXPECT_EQ(d.QualityGroup->Caption(), "Qualité JPEG");
    EXPECT_TRUE(d.OkButton->isDefault());
    EXPECT_EQ(d.C_Facteur_JPEG->palette().color(QPalette::Base), QColor(255, 255, 0));
    // The background runs from yellow in the top row to red in the bottom one; 440 is the last row
    // of a panel 441 high.
    EXPECT_EQ(d.BackgroundPanel->ColorAt(0), QColor(255, 255, 0));
    EXPECT_EQ(d.BackgroundPanel->ColorAt(440), QColor(255, 0, 0));
}

TEST(ConfigDialog, RadioItemsFillThreeColumnsTopToBottom) {
    ConfigDialog d;
    struct Group {
        RadioGroup* group;
        QStringList items;
    };
    // The expected order is by column: nine positions fill three columns of three, while seven
    // filters give columns of three, three and one. The order matters beyond the display, because
    // the item index is the number stored in the record.
    const Group groups[] = {
        {d.C_Position_Impression, {"HG", "G", "BG", "H", "C", "B", "HD", "D", "BD"}},
        {d.C_filtre, {"Box", "Triangle", "Hermite", "Bell", "B-Spline", "Lanczos3", "Mitchel"}},
    };
    for (const auto& g : groups) {
        // An assertion that ends the test, since the loop below uses the group's count to index
        // the expected list and would run past its end if the group had more items.
        ASSERT_EQ(g.group->Count(), g.items.size());
        for (int i = 0; i < g.group->Count(); ++i) {
            QRadioButton* item = g.group->Item(i);
            EXPECT_EQ(item->text(), g.items[i]);
            EXPECT_TRUE(item->font().bold());
            EXPECT_TRUE(g.group->rect().contains(item->geometry())) << g.items[i].toStdString();
            // Item 4, for example, has 4 % 3 = 1, so it must share its x with item 3 and lie below
            // it; being at least 3, it must also share its y with item 1 and lie to the right of
            // it.
            if (i % 3 != 0) { // below the previous item of its column
                EXPECT_EQ(item->x(), g.group->Item(i - 1)->x());
                EXPECT_GT(item->y(), g.group->Item(i - 1)->y());
            }
            if (i >= 3) { // the column to the right of the one before
                EXPECT_GT(item->x(), g.group->Item(i - 3)->x());
                EXPECT_EQ(item->y(), g.group->Item(i - 3)->y());
            }
        }
    }
}

TEST(ConfigDialog, CopyInBringsValuesIntoTheControlsRange) {
    struct Case {
        std::int32_t facteur, position, filtre;
        int shownFacteur, shownPosition, shownFiltre;
    };
    // Quality is limited to 1 to 100 and an index to -1 up to the last item: position 12 becomes
    // 8, filter 7 becomes 6, and -3 becomes -1, meaning no item is selected. The lowest 32-bit
    // value is written as -2147483647 - 1 because 2147483648 does not fit an int literal.
    const Case cases[] = {
        {100, 4, 2, 100, 4, 2},
        {0, 12, -3, 1, 8, -1},
        {250, 8, 6, 100, 8, 6},
        {1, 0, 0, 1, 0, 0},
        {-40, -1, 7, 1, -1, 6},
        {2147483647, 9, 99, 100, 8, 6},
        {-2147483647 - 1, -2147483647 - 1, 3, 1, -1, 3},
    };
    for (const auto& c : cases) {
        SettingsRecord s;
        s.Facteur_JPEG = c.facteur;
        // The cast puts numbers into the record that no item of the group stands for, as a stored
        // setting could.
        s.Position_Impression = static_cast<PrintPosition>(c.position);
        s.Filtre = static_cast<ResampleFilter>(c.filtre);
        ConfigDialog d;
        d.CopyIn(s);
        EXPECT_EQ(d.C_Facteur_JPEG->value(), c.shownFacteur) << c.facteur;
        EXPECT_EQ(d.C_Position_Impression->ItemIndex(), c.shownPosition) << c.position;
        EXPECT_EQ(d.C_filtre->ItemIndex(), c.shownFiltre) << c.filtre;
        // Also covers index -1, where the comparison is false for each i and so no button may be
        // checked.
        for (int i = 0; i < d.C_filtre->Count(); ++i) {
            EXPECT_EQ(d.C_filtre->Item(i)->isChecked(), i == c.shownFiltre);
        }
    }
}

TEST(ConfigDialog, CopyInShowsEveryValue) {
    // The two records hold opposite values for each check box, so a box that ignored the record
    // would fail in one of the two rounds.
    for (const SettingsRecord& s : {SettingsRecord{}, Edited()}) {
        ConfigDialog d;
        d.CopyIn(s);
        EXPECT_EQ(d.C_Imprime_Sans_Question->isChecked(), s.Imprime_Sans_Question);
        EXPECT_EQ(d.C_Imprime_Directement->isChecked(), s.Imprime_Directement);
        EXPECT_EQ(d.C_Garde_Image->isChecked(), s.Garde_Image);
        EXPECT_EQ(d.C_Toujours_premier_plan->isChecked(), s.Toujours_premier_plan);
        EXPECT_EQ(d.C_Compteur_Auto->isChecked(), s.Compteur_Auto);
        EXPECT_EQ(d.C_memorise_imprimante->isChecked(), s.Memorise_imprimante);
        EXPECT_EQ(d.C_Imprime_Heure->isChecked(), s.Imprime_Heure);
        EXPECT_EQ(d.C_Imprime_Date->isChecked(), s.Imprime_Date);
        EXPECT_EQ(d.C_Imprime_Usager->isChecked(), s.Imprime_Usager);
        EXPECT_EQ(d.C_Imprime_Ordinateur->isChecked(), s.Imprime_Ordinateur);
        EXPECT_EQ(d.C_Legende->isChecked(), s.Legende);
        EXPECT_EQ(d.C_Texte_a_Imprimer->text(), s.Texte_a_Imprimer);
        EXPECT_EQ(d.C_Facteur_JPEG->value(), s.Facteur_JPEG);
        EXPECT_EQ(d.C_Position_Impression->ItemIndex(), static_cast<int>(s.Position_Impression));
        EXPECT_EQ(d.C_filtre->ItemIndex(), static_cast<int>(s.Filtre));
    }
}

TEST(ConfigDialog, CancelEscapeAndCloseBoxLeaveEverySetting) {
    // Escape is sent once to the text field and once to the dialog itself, because in the first
    // case the key has to pass through the focused editor before it can cancel.
    const std::function<void(ConfigDialog&)> endings[] = {
        [](ConfigDialog& d) { QTest::mouseClick(d.CancelButton, Qt::LeftButton); },
        [](ConfigDialog& d) { QTest::keyClick(d.C_Texte_a_Imprimer, Qt::Key_Escape); },
        [](ConfigDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); },
        [](ConfigDialog& d) { d.close(); },
    };
    int n = 0;
    for (const auto& end : endings) {
        SCOPED_TRACE(n++);
        // Starting from Edited matters: the changes made below then differ from the record in
        // every control, for example quality 12 against 37, so even a partial write shows up in
        // the comparison.
        SettingsRecord s = Edited();
        const RunResult r = RunDialog(nullptr, s, [end](ConfigDialog& d) {
            ChangeEveryControl(d);
            end(d);
        });
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.stayOnTopCalls, 0) << "the stacking style is not touched";
        ExpectSame(s, Edited());
    }
}

TEST(ConfigDialog, OkWithoutChangesRewritesTheSameValuesAndAppliesTheStacking) {
    for (const SettingsRecord& original : {SettingsRecord{}, Edited()}) {
        SettingsRecord s = original;
        // Pressing OK counts as a confirmation even when nothing was edited, so the result is true
        // and the stacking callback still runs once.
        const RunResult r =
            RunDialog(nullptr, s, [](ConfigDialog& d) { QTest::mouseClick(d.OkButton, Qt::LeftButton); });
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.stayOnTopCalls, 1);
        ExpectSame(s, original);
    }
}

TEST(ConfigDialog, OkCopiesBackEveryChangedControl) {
    SettingsRecord s;
    SettingsRecord expected;
    expected.Imprime_Sans_Question = true;
    expected.Imprime_Directement = true;
    expected.Garde_Image = true;
    expected.Toujours_premier_plan = false;
    expected.Compteur_Auto = false;
    expected.Memorise_imprimante = true;
    expected.Imprime_Heure = true;
    expected.Imprime_Date = true;
    expected.Imprime_Usager = true;
    expected.Imprime_Ordinateur = true;
    expected.Legende = false;
    expected.Texte_a_Imprimer = "nouveau";
    expected.Facteur_JPEG = 12;
    expected.Position_Impression = PrintPosition::BottomLeft;
    expected.Filtre = ResampleFilter::Mitchell;
    // Starts false so that the test also fails if the callback is never called.
    bool stayOnTopSeenFirst = false;
    // Uses WhenModal directly instead of RunDialog, because the callback here has to look at the
    // record while it is being copied and not merely count its calls.
    WhenModal<ConfigDialog>([](ConfigDialog& d) {
        ChangeEveryControl(d);
        QTest::mouseClick(d.OkButton, Qt::LeftButton);
    });
    // At the moment of the call the quality field already shows 12 but the record must still hold
    // the default 100, while Toujours_premier_plan has already become false. Code that reorders
    // the copying of these fields breaks this.
    const bool ok = RunConfigDialog(nullptr, s, [&] {
        // The stacking follows the new Toujours_premier_plan before the later fields are copied.
        stayOnTopSeenFirst = !s.Toujours_premier_plan && s.Facteur_JPEG == 100;
    });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(stayOnTopSeenFirst);
    ExpectSame(s, expected);
}

TEST(ConfigDialog, OutOfRangeStoredValuesComeBackInRangeOnOk) {
    struct Case {
        std::int32_t facteur, position, filtre;
        std::int32_t storedFacteur, storedPosition, storedFiltre;
    };
    // Confirming without an edit writes back what the controls show, not what was loaded. Thus
    // 250, -7 and 40 come back as 100, -1 and 6, and -1 is stored as it is when no item is
    // selected.
    const Case cases[] = {{0, 12, -3, 1, 8, -1}, {250, -7, 40, 100, -1, 6}};
    for (const auto& c : cases) {
        SettingsRecord s;
        s.Facteur_JPEG = c.facteur;
        s.Position_Impression = static_cast<PrintPosition>(c.position);
        s.Filtre = static_cast<ResampleFilter>(c.filtre);
        const RunResult r =
            RunDialog(nullptr, s, [](ConfigDialog& d) { QTest::keyClick(&d, Qt::Key_Return); });
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(s.Facteur_JPEG, c.storedFacteur);
        EXPECT_EQ(static_cast<std::int32_t>(s.Position_Impression), c.storedPosition);
        EXPECT_EQ(static_cast<std::int32_t>(s.Filtre), c.storedFiltre);
    }
}

TEST(ConfigDialog, EnterAnywhereButOnAnotherButtonIsOk) {
    // The targets are functions because the widgets exist only once RunConfigDialog has created
    // its dialog. The Cancel button is left out, as Return there is not expected to confirm.
    const std::function<QWidget*(ConfigDialog&)> targets[] = {
        [](ConfigDialog& d) -> QWidget* { return d.C_Texte_a_Imprimer; },
        [](ConfigDialog& d) -> QWidget* { return d.C_Facteur_JPEG; },
        [](ConfigDialog& d) -> QWidget* { return d.C_Imprime_Heure; },
        [](ConfigDialog& d) -> QWidget* { return d.OkButton; },
    };
    for (const auto& target : targets) {
        SettingsRecord s;
        const RunResult r = RunDialog(nullptr, s, [target](ConfigDialog& d) {
            QWidget* w = target(d);
            w->setFocus();
            QTest::keyClick(w, Qt::Key_Return);
        });
        EXPECT_TRUE(r.ok);
    }
}

// The spin field, typed into through the keyboard, then left or confirmed.
TEST(ConfigDialog, QualityFieldTakesDigitsAndSignsAndBringsValuesIntoRange) {
    struct Case {
        int start;
        const char* typed; // after selecting everything in the field
        int expected;
    };
    // Characters that cannot belong to a number are dropped while typing: "7a" gives 7 and "1.5"
    // gives 15. What remains is limited to the range, even when it is too large for an int, so
    // "99999999999" gives 100. If no number remains, as with "abc", "+-", an empty field or
    // non-Latin digits, the starting value returns.
    const Case cases[] = {
        {100, "50", 50},          {100, "250", 100},       {50, "0", 1},   {50, "-5", 1},   {50, "+7", 7},
        {50, "99999999999", 100}, {50, "-99999999999", 1}, {50, "7a", 7},  {50, "abc", 50}, {50, "", 50},
        {50, "+-", 50},           {50, "1.5", 15},         {50, "١٢", 50},
    };
    for (const auto& c : cases) {
        for (bool byFocusLoss : {true, false}) {
            SCOPED_TRACE(std::string(c.typed) + (byFocusLoss ? " then focus lost" : " then Enter"));
            SettingsRecord s;
            s.Facteur_JPEG = c.start;
            const RunResult r = RunDialog(nullptr, s, [&c, byFocusLoss](ConfigDialog& d) {
                // Focus changes take effect only in the active window; without this the field
                // would not lose focus further down and the entry would not be taken over by that
                // route.
                d.activateWindow();
                // A non-fatal check on purpose of control flow: a fatal one would leave the action
                // early, the dialog would stay open and RunConfigDialog would not return.
                EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
                d.C_Facteur_JPEG->setFocus();
                d.C_Facteur_JPEG->selectAll();
                // Empties the field before typing, so the empty case really tests an empty field
                // and the other texts are not appended to the old number.
                QTest::keyClick(d.C_Facteur_JPEG, Qt::Key_Delete);
                // TypeText sends each character as the text of its own key event, which lets the
                // Arabic-Indic digits reach the field although they have no matching key code
                // there.
                test::TypeText(d.C_Facteur_JPEG, QString::fromUtf8(c.typed));
                if (byFocusLoss) {
                    // Moving the focus away must already settle both the number and the displayed
                    // text, so they are read before OK is clicked.
                    d.C_Texte_a_Imprimer->setFocus();
                    EXPECT_EQ(d.C_Facteur_JPEG->value(), c.expected);
                    EXPECT_EQ(d.C_Facteur_JPEG->text(), QString::number(c.expected));
                    QTest::mouseClick(d.OkButton, Qt::LeftButton);
                } else {
                    // A single Return must both take over the typed number and close the dialog
                    // with OK; no focus change comes in between.
                    QTest::keyClick(d.C_Facteur_JPEG, Qt::Key_Return);
                }
            });
            EXPECT_TRUE(r.ok);
            EXPECT_EQ(s.Facteur_JPEG, c.expected);
        }
    }
}

TEST(ConfigDialog, QualityFieldStepsByOneAndByTenWithinRange) {
    struct Case {
        int start;
        Qt::Key key;
        int expected;
    };
    // Steps that would leave the range stop at its edge: 95 with Page Up would be 105 and gives
    // 100, and 5 with Page Down would be -5 and gives 1.
    const Case cases[] = {
        {50, Qt::Key_Up, 51},       {50, Qt::Key_Down, 49},    {50, Qt::Key_PageUp, 60},
        {50, Qt::Key_PageDown, 40}, {95, Qt::Key_PageUp, 100}, {5, Qt::Key_PageDown, 1},
        {100, Qt::Key_Up, 100},     {1, Qt::Key_Down, 1},
    };
    for (const auto& c : cases) {
        ConfigDialog d;
        d.C_Facteur_JPEG->setValue(c.start);
        QTest::keyClick(d.C_Facteur_JPEG, c.key);
        EXPECT_EQ(d.C_Facteur_JPEG->value(), c.expected) << c.start << " key " << c.key;
    }
    ConfigDialog d;
    d.C_Facteur_JPEG->setValue(50);
    // Qt reports one notch of a usual wheel as 120, so the value goes from 50 to 51, back to 50
    // and then to 49.
    for (int delta : {120, -120, -120}) {
        QWheelEvent wheel(QPointF(10, 10), d.C_Facteur_JPEG->mapToGlobal(QPointF(10, 10)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(d.C_Facteur_JPEG, &wheel);
    }
    EXPECT_EQ(d.C_Facteur_JPEG->value(), 49) << "one notch is one step";
}

TEST(ConfigDialog, TabVisitsTheControlsInTheirOrder) {
    QStringList visited;
    bool backIntoPosition = false;
    SettingsRecord s;
    // Neither choice is the first item of its group, so the test can tell a Tab that lands on the
    // selected item from one that lands on the first.
    s.Position_Impression = PrintPosition::Centre;
    s.Filtre = ResampleFilter::Hermite;
    RunDialog(nullptr, s, [&visited, &backIntoPosition](ConfigDialog& d) {
        d.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
        d.C_Imprime_Sans_Question->setFocus();
        const std::map<QWidget*, QString> names = {
            {d.C_Imprime_Sans_Question, "Sans_Question"},
            {d.C_Imprime_Directement, "Directement"},
            {d.C_Garde_Image, "Garde_Image"},
            {d.CancelButton, "Annuler"},
            {d.OkButton, "OK"},
            {d.C_Imprime_Heure, "Heure"},
            {d.C_Imprime_Date, "Date"},
            {d.C_Imprime_Usager, "Usager"},
            {d.C_Imprime_Ordinateur, "Ordinateur"},
            {d.C_Texte_a_Imprimer, "Texte"},
            {d.C_Legende, "Legende"},
            {d.C_Toujours_premier_plan, "Toujours"},
            {d.C_Compteur_Auto, "Compteur"},
            {d.C_memorise_imprimante, "memorise"},
        };
        // One round for each entry of the expected list. The name is recorded before Tab is sent,
        // so the first entry is the control that was given the focus above.
        for (int i = 0; i < 17; ++i) {
            QWidget* focus = QApplication::focusWidget();
            QString name = QStringLiteral("?");
            if (const auto it = names.find(focus); it != names.end()) {
                name = it->second;
            } else if (focus && focus->parentWidget() == d.C_Position_Impression) {
                // A radio group is expected to be a single stop, so the caption of the focused
                // item goes into the name and shows which one received the focus.
                name = "Position:" + static_cast<QRadioButton*>(focus)->text();
            } else if (focus && focus->parentWidget() == d.C_filtre) {
                name = "Filtre:" + static_cast<QRadioButton*>(focus)->text();
            } else if (focus && (focus == d.C_Facteur_JPEG || focus->parentWidget() == d.C_Facteur_JPEG)) {
                name = "Facteur";
            }
            visited << name;
            // With no focused widget the key goes to the dialog, so the loop carries on and the
            // gap shows up as "?" in the list.
            QTest::keyClick(focus ? focus : static_cast<QWidget*>(&d), Qt::Key_Tab);
        }
        // Backwards into a group also lands on its selected item.
        d.C_Toujours_premier_plan->setFocus();
        QTest::keyClick(d.C_Toujours_premier_plan, Qt::Key_Backtab, Qt::ShiftModifier);
        // Item 4 is "C", the Centre position selected in the record.
        backIntoPosition = QApplication::focusWidget() == d.C_Position_Impression->Item(4);
        d.reject();
    });
    const QStringList expected = {"Sans_Question", "Directement",   "Garde_Image", "Annuler",    "OK",
                                  "Heure",         "Date",          "Usager",      "Ordinateur", "Texte",
                                  "Legende",       "Facteur",       "Position:C",  "Toujours",   "Compteur",
                                  "memorise",      "Filtre:Hermite"};
    // Comparing the joined lists shows the whole sequence in one failure message.
    EXPECT_EQ(visited.join(", ").toStdString(), expected.join(", ").toStdString());
    EXPECT_TRUE(backIntoPosition);
}

TEST(ConfigDialog, OpensCentredOverTheMainWindow) {
    QWidget main;
    main.setGeometry(QRect(QPoint(60, 40), QSize(700, 520)));
    main.show();
    QPoint dialogCentre;
    SettingsRecord s;
    RunDialog(&main, s, [&dialogCentre](ConfigDialog& d) {
        // Read inside the action, while the dialog is on screen.
        dialogCentre = d.geometry().center();
        d.reject();
    });
    // The allowance is |dx| + |dy| of at most 40 pixels, not an exact match, since geometry()
    // leaves out the window frame and the window system has a say in the placement.
    EXPECT_LE((dialogCentre - main.geometry().center()).manhattanLength(), 40);
}

} // namespace
} // namespace estampor
