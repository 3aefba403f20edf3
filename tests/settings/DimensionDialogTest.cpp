/*
 * Drives the size dialog as a user would and checks its layout, what it shows and what it writes
 * back into a SettingsRecord. Most tests hand a record and an action to RunDialog; the action
 * types, clicks and ends the dialog. What the action sees is copied into local variables, because
 * the checks come after RunDialog has returned. The result is true after an accepted OK and false
 * after Cancel, Escape or closing, and the record may change only in the first case. The layout
 * test instead builds the dialog directly and never runs it.
 */
#include "settings/DimensionDialog.h"
#include "tests/settings/DialogDriver.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace estampor {
namespace {

using test::WhenModal;

// The unit comes as a plain integer so that a test can pass numbers that mean neither inches nor
// centimetres, such as 5 or -1.
SettingsRecord WithSize(const QString& largeur, const QString& hauteur, std::int32_t unites) {
    SettingsRecord s;
    s.Largeur = largeur;
    s.Hauteur = hauteur;
    s.Unites = static_cast<SizeUnit>(unites);
    return s;
}

// The action is handed to WhenModal before the dialog runs, because RunDimensionDialog returns
// only once the dialog has ended. Each action therefore ends the dialog itself, also after a
// refused OK. `settings` is both the input and the place where an accepted OK writes.
bool RunDialog(SettingsRecord& settings, std::function<void(DimensionDialog&)> action,
               QWidget* parent = nullptr) {
    WhenModal<DimensionDialog>(std::move(action));
    return RunDimensionDialog(parent, settings);
}

// Empties the field first, so an empty `text` leaves it empty. Unlike setText, the typed
// characters meet the dialog's key filter, which turns a comma into a full stop.
void Retype(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    test::TypeText(edit, text);
}

TEST(DimensionDialog, WindowAndControlsAreLaidOutAsDesigned) {
    DimensionDialog d;
    EXPECT_EQ(d.windowTitle(), "Dimensions");
    EXPECT_EQ(d.size(), QSize(289, 187));
    // Equal minimum and maximum sizes mean that the window cannot be resized.
    EXPECT_EQ(d.minimumSize(), d.maximumSize());
    EXPECT_FALSE(d.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(d.font().pixelSize(), 11);

    // `designed` is the place and size inside the dialog. `sizedToText` marks the labels that may
    // grow wider than designed when the font needs more room.
    struct Control {
        QWidget* widget;
        QRect designed;
        QString text;
        bool sizedToText;
    };
    const Control controls[] = {
        {d.WidthLabel, {28, 16, 39, 13}, "Largeur:", true},
        {d.WidthEdit, {84, 12, 121, 21}, "4.75", false},
        {d.HeightLabel, {28, 44, 41, 13}, "Hauteur:", true},
        {d.HeightEdit, {84, 40, 121, 21}, "4.75", false},
        {d.UnitBox, {94, 68, 101, 21}, "Unites", false},
        {d.ResetButton, {20, 108, 75, 25}, "R.A.Z.", false},
        {d.CancelButton, {108, 108, 75, 25}, "Annuler", false},
        {d.OkButton, {195, 108, 75, 25}, "OK", false},
        {d.DefaultSizeNote,
         {0, 137, 289, 50},
         "La dimension par défaut correspond à celle de la feuille à insérer dans le couvercle d'un boitier "
         "de "
         "cédérom, et cela en pouces.",
         false},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(c.widget->parentWidget(), &d);
        EXPECT_EQ(c.widget->pos(), c.designed.topLeft());
        EXPECT_EQ(c.widget->height(), c.designed.height());
        if (c.sizedToText) {
            // The label must show its whole text: designed 39 wide with a size hint of 45, it has
            // to be at least 45 wide.
            EXPECT_GE(c.widget->width(), std::max(c.designed.width(), c.widget->sizeHint().width()));
        } else {
            EXPECT_EQ(c.widget->width(), c.designed.width());
        }
        // The unit box matches none of these three casts, so its text in the table serves only the
        // trace; what it shows is checked after the loop.
        if (auto* label = qobject_cast<QLabel*>(c.widget)) {
            EXPECT_EQ(label->text(), c.text);
        } else if (auto* edit = qobject_cast<QLineEdit*>(c.widget)) {
            EXPECT_EQ(edit->text(), c.text);
        } else if (auto* button = qobject_cast<QPushButton*>(c.widget)) {
            EXPECT_EQ(button->text(), c.text);
        }
    }
    EXPECT_TRUE(d.UnitBox->isEditable());
    EXPECT_EQ(d.UnitBox->currentText(), "Unites");
    // "Unites" is a caption in the edit part and not an entry of the list, hence no current index.
    EXPECT_EQ(d.UnitBox->currentIndex(), -1);
    ASSERT_EQ(d.UnitBox->count(), 2);
    EXPECT_EQ(d.UnitBox->itemText(0), "Pouces");
    EXPECT_EQ(d.UnitBox->itemText(1), "Centimètres");
    EXPECT_TRUE(d.DefaultSizeNote->wordWrap());
    EXPECT_EQ(d.DefaultSizeNote->alignment(), Qt::AlignCenter);
    EXPECT_LE(d.DefaultSizeNote->heightForWidth(289), 50) << "the wrapped note is cut off";
    // Return in a field presses the default button, which the tests on typed sizes rely on.
    EXPECT_TRUE(d.OkButton->isDefault());
}

TEST(DimensionDialog, UnitShownAndStoredOnOk) {
    struct Case {
        std::int32_t stored;
        const char* shown;
        std::int32_t storedBack;
    };
    // A stored number other than 0 or 1 is shown as inches and comes back as 0, so a plain OK on a
    // stored 5 turns it into 0.
    const Case cases[] = {
        {0, "Pouces", 0}, {1, "Centimètres", 1}, {5, "Pouces", 0}, {-1, "Pouces", 0}, {2, "Pouces", 0}};
    for (const auto& c : cases) {
        SettingsRecord s = WithSize("3", "2", c.stored);
        QString shown;
        EXPECT_TRUE(RunDialog(s, [&shown](DimensionDialog& d) {
            // Read before the click, since OK ends the dialog.
            shown = d.UnitBox->currentText();
            QTest::mouseClick(d.OkButton, Qt::LeftButton);
        }));
        EXPECT_EQ(shown, QString::fromUtf8(c.shown)) << c.stored;
        EXPECT_EQ(static_cast<std::int32_t>(s.Unites), c.storedBack) << c.stored;
        EXPECT_EQ(s.Largeur, "3");
        EXPECT_EQ(s.Hauteur, "2");
    }
}

TEST(DimensionDialog, CommaBecomesAFullStopAndNothingElseIsFiltered) {
    struct Case {
        const char* typed;
        const char* shown;
        bool accepted; // only positive numbers pass OK
    };
    // "1,2,3" shows that every comma is converted, not just the first, and that OK still refuses
    // the result because 1.2.3 is not a number.
    const Case cases[] = {{"12,5", "12.5", true},
                          {"1,2,3", "1.2.3", false},
                          {"abc", "abc", false},
                          {"7 cm;", "7 cm;", false},
                          {"", "", false}};
    for (const auto& c : cases) {
        // The other field keeps its default of 4.75, which is valid, so whether OK passes depends
        // on the typed text alone.
        for (bool inLargeur : {true, false}) {
            SCOPED_TRACE(std::string(c.typed) + (inLargeur ? " in Largeur" : " in Hauteur"));
            SettingsRecord s;
            QString shown;
            bool openAfterReturn = false;
            EXPECT_EQ(RunDialog(s,
                                [&](DimensionDialog& d) {
                                    QLineEdit* edit = inLargeur ? d.WidthEdit : d.HeightEdit;
                                    Retype(edit, QString::fromUtf8(c.typed));
                                    shown = edit->text();
                                    QTest::keyClick(edit, Qt::Key_Return);
                                    // After a refusal the dialog is still open and has to be
                                    // cancelled for RunDialog to return.
                                    openAfterReturn = d.isVisible();
                                    if (openAfterReturn) {
                                        QTest::mouseClick(d.CancelButton, Qt::LeftButton);
                                    }
                                }),
                      c.accepted);
            EXPECT_EQ(shown, QString::fromUtf8(c.shown));
            EXPECT_EQ(openAfterReturn, !c.accepted);
            // The converted text is what gets stored, 12.5 for a typed "12,5"; after a refusal the
            // default is still there.
            EXPECT_EQ(inLargeur ? s.Largeur : s.Hauteur, c.accepted ? QString::fromUtf8(c.shown) : "4.75");
            EXPECT_EQ(inLargeur ? s.Hauteur : s.Largeur, "4.75");
        }
    }
}

// OK refuses a size that is not a positive finite number: the dialog stays open, says which
// field and why, and puts the cursor in that field; the settings change only on a valid OK.
TEST(DimensionDialog, OkRefusesSizesThatAreNotPositiveNumbers) {
    struct Case {
        const char* largeur;
        const char* hauteur;
        const char* said; // empty: accepted
        bool inLargeur;   // the field the cursor is put back in
    };
    // 1e400 is well formed but lies beyond the range of a double, about 1.8e308, so it is told
    // apart from text that is no number. Exponents as such are accepted, as 1e1 shows.
    const Case cases[] = {
        {"4.75", "abc", "La hauteur « abc » n'est pas un nombre (par exemple 4.75).", false},
        {"0", "3", "La largeur « 0 » doit être plus grande que zéro.", true},
        {"-3", "3", "La largeur « -3 » doit être plus grande que zéro.", true},
        {"", "3", "La largeur est vide : elle doit être un nombre plus grand que zéro.", true},
        {"2", "1e400", "La hauteur « 1e400 » est trop grande.", false},
        {"0", "abc", "La largeur « 0 » doit être plus grande que zéro.", true}, // the first one told
        {"4,75", "2,5", "", true}, // pasted commas are read as full stops
        {" 8 ", "1e1", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.largeur) + " x " + c.hauteur);
        // The old size is valid and differs from every refused input in both fields, so an
        // unwanted write would show.
        SettingsRecord s = WithSize("8", "9", 1);
        QString said;
        bool open = false;
        bool focusInField = false;
        const bool ok = RunDialog(s, [&](DimensionDialog& d) {
            // Put in as a paste would, past the key filter.
            d.WidthEdit->setText(QString::fromUtf8(c.largeur));
            d.HeightEdit->setText(QString::fromUtf8(c.hauteur));
            QTest::mouseClick(d.OkButton, Qt::LeftButton);
            open = d.isVisible();
            if (open) {
                // A text set on a hidden label counts as nothing said, because the user could not
                // read it.
                said = d.Probleme->isVisible() ? d.Probleme->text() : QString();
                // Asked of the dialog, focusWidget gives the child that last took the focus, even
                // when the window is not the active one.
                focusInField = d.focusWidget() == (c.inLargeur ? d.WidthEdit : d.HeightEdit);
                QTest::mouseClick(d.CancelButton, Qt::LeftButton);
            }
        });
        // The expected message doubles as the expected outcome: no message means that OK must
        // accept.
        const bool accepted = *c.said == '\0';
        EXPECT_EQ(ok, accepted);
        EXPECT_EQ(open, !accepted);
        EXPECT_EQ(said, QString::fromUtf8(c.said));
        if (accepted) {
            // Apart from the commas the text is stored as entered: " 8 " passes as a number and
            // keeps its blanks.
            EXPECT_EQ(s.Largeur, QString::fromUtf8(c.largeur).replace(',', '.'));
            EXPECT_EQ(s.Hauteur, QString::fromUtf8(c.hauteur).replace(',', '.'));
        } else {
            EXPECT_TRUE(focusInField);
            EXPECT_EQ(s.Largeur, "8");
            EXPECT_EQ(s.Hauteur, "9");
        }
    }
}

TEST(DimensionDialog, ResetThenCancelChangesNothingAndResetThenOkStoresTheDefaults) {
    // The same reset is ended once by Cancel and once by OK. It fills the controls at once, but
    // the record follows only with OK.
    for (bool confirm : {false, true}) {
        // 21 by 29.7 in centimetres differs from the defaults in both sizes and in the unit, so
        // each of them shows whether the reset reached the record.
        SettingsRecord s = WithSize("21", "29.7", 1);
        bool resetShown = false;
        const bool ok = RunDialog(s, [&](DimensionDialog& d) {
            QTest::mouseClick(d.ResetButton, Qt::LeftButton);
            resetShown = d.isVisible() && d.WidthEdit->text() == "4.75" && d.HeightEdit->text() == "4.75" &&
                         d.UnitBox->currentText() == "Pouces";
            QTest::mouseClick(confirm ? d.OkButton : d.CancelButton, Qt::LeftButton);
        });
        EXPECT_TRUE(resetShown) << "R.A.Z. fills the fields and leaves the dialog open";
        EXPECT_EQ(ok, confirm);
        if (confirm) {
            EXPECT_EQ(s.Largeur, "4.75");
            EXPECT_EQ(s.Hauteur, "4.75");
            EXPECT_EQ(s.Unites, SizeUnit::Inches);
        } else {
            EXPECT_EQ(s.Largeur, "21");
            EXPECT_EQ(s.Hauteur, "29.7");
            EXPECT_EQ(s.Unites, SizeUnit::Centimetres);
        }
    }
}

TEST(DimensionDialog, CancelEscapeAndCloseBoxKeepTheSettings) {
    // Three ways out that must act alike: the Cancel button, Escape pressed in a field, and
    // closing the window.
    const std::function<void(DimensionDialog&)> endings[] = {
        [](DimensionDialog& d) { QTest::mouseClick(d.CancelButton, Qt::LeftButton); },
        [](DimensionDialog& d) { QTest::keyClick(d.WidthEdit, Qt::Key_Escape); },
        [](DimensionDialog& d) { d.close(); },
    };
    for (const auto& end : endings) {
        SettingsRecord s = WithSize("8", "9", 1);
        EXPECT_FALSE(RunDialog(s, [&end](DimensionDialog& d) {
            // Both sizes are valid and the unit moves from 1 to 0, so OK would have stored them.
            // The record stays as it was because of the way the dialog ended, not because of a
            // refusal.
            Retype(d.WidthEdit, "1,5");
            Retype(d.HeightEdit, "2");
            d.UnitBox->setCurrentIndex(0);
            end(d);
        }));
        EXPECT_EQ(s.Largeur, "8");
        EXPECT_EQ(s.Hauteur, "9");
        EXPECT_EQ(s.Unites, SizeUnit::Centimetres);
    }
}

TEST(DimensionDialog, TypedUnitTextSelectsTheMatchingUnitOrNone) {
    struct Case {
        const char* typed;
        std::int32_t stored;
    };
    // Matching ignores case. A text that fits neither unit does not hold up OK but is stored as
    // -1, which the dialog shows as inches when it is next opened.
    const Case cases[] = {{"Centimètres", 1}, {"centimètres", 1}, {"Pouces", 0}, {"Mètres", -1}, {"", -1}};
    for (const auto& c : cases) {
        SettingsRecord s;
        int countAfter = 0;
        EXPECT_TRUE(RunDialog(s, [&](DimensionDialog& d) {
            QLineEdit* edit = d.UnitBox->lineEdit();
            edit->setFocus();
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Delete);
            // Typed one by one: the completion offered while typing does not decide the unit.
            edit->insert(QString::fromUtf8(c.typed));
            QTest::keyClick(edit, Qt::Key_Return);
            // By default an editable QComboBox adds the entered text to its list on Return, so the
            // count is taken right after that key.
            countAfter = d.UnitBox->count();
            // Return may already have ended the dialog through the default button; the click is
            // for the case where it has not.
            if (d.isVisible()) {
                QTest::mouseClick(d.OkButton, Qt::LeftButton);
            }
        }));
        EXPECT_EQ(static_cast<std::int32_t>(s.Unites), c.stored) << c.typed;
        EXPECT_EQ(countAfter, 2) << "typing never adds a unit";
    }
}

TEST(DimensionDialog, TabOrderAndCentringOnTheDesktop) {
    QWidget main;
    // The parent lies in the top left corner, so that centring on it and centring on the screen
    // give clearly different places.
    main.setGeometry(QRect(QPoint(0, 0), QSize(300, 200)));
    main.show();
    QStringList visited;
    QPoint centre;
    SettingsRecord s;
    RunDialog(
        s,
        [&](DimensionDialog& d) {
            centre = d.geometry().center();
            d.activateWindow();
            // QApplication::focusWidget is null while no window of the program is active, so the
            // walk through the controls has to wait for activation.
            EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
            d.WidthEdit->setFocus();
            const std::map<QWidget*, QString> names = {
                {d.WidthEdit, "Largeur"}, {d.HeightEdit, "Hauteur"}, {d.UnitBox, "Unites"},
                {d.OkButton, "OK"},       {d.ResetButton, "R.A.Z."}, {d.CancelButton, "Annuler"},
            };
            // Six controls and one step more, which shows that Tab goes from the last one back to
            // the first.
            for (int i = 0; i < 7; ++i) {
                QWidget* focus = QApplication::focusWidget();
                // An editable combo box has the focus in its inner line edit, which is counted
                // here as the box itself.
                if (focus && focus->parentWidget() == d.UnitBox) {
                    focus = d.UnitBox;
                }
                const auto it = names.find(focus);
                visited << (it == names.end() ? QStringLiteral("?") : it->second);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
            d.reject();
        },
        &main);
    EXPECT_EQ(visited.join(", ").toStdString(), "Largeur, Hauteur, Unites, OK, R.A.Z., Annuler, Largeur");
    const QPoint screenCentre = QGuiApplication::primaryScreen()->geometry().center();
    // The length is the horizontal plus the vertical distance. On an 800 by 600 screen the main
    // window's centre (149, 99) is 250 + 200 = 450 away from the screen's (399, 299), far beyond
    // the 40 allowed.
    EXPECT_LE((centre - screenCentre).manhattanLength(), 40)
        << "centred on the desktop, not on the main window";
}

} // namespace
} // namespace estampor
