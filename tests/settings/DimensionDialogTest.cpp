#include "settings/Udimpers.h"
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

using testing::WhenModal;

SettingsRecord WithSize(const QString& largeur, const QString& hauteur, std::int32_t unites) {
    SettingsRecord s;
    s.Largeur = largeur;
    s.Hauteur = hauteur;
    s.Unites = unites;
    return s;
}

bool RunDialog(SettingsRecord& settings, std::function<void(TDimPers&)> action, QWidget* parent = nullptr) {
    WhenModal<TDimPers>(std::move(action));
    return RunDimensionDialog(parent, settings);
}

void Retype(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    testing::TypeText(edit, text);
}

TEST(DimensionDialog, WindowAndControlsAreLaidOutAsDesigned) {
    TDimPers d;
    EXPECT_EQ(d.windowTitle(), "Dimensions");
    EXPECT_EQ(d.size(), QSize(289, 187));
    EXPECT_EQ(d.minimumSize(), d.maximumSize());
    EXPECT_FALSE(d.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(d.font().pixelSize(), 11);

    struct Control {
        QWidget* widget;
        QRect designed;
        QString text;
        bool sizedToText;
    };
    const Control controls[] = {
        {d.Label1, {28, 16, 39, 13}, "Largeur:", true},
        {d.Largeur, {84, 12, 121, 21}, "4.75", false},
        {d.Label2, {28, 44, 41, 13}, "Hauteur:", true},
        {d.Hauteur, {84, 40, 121, 21}, "4.75", false},
        {d.Unites, {94, 68, 101, 21}, "Unites", false},
        {d.BitBtn2, {20, 108, 75, 25}, "R.A.Z.", false},
        {d.BitBtn3, {108, 108, 75, 25}, "Annuler", false},
        {d.BitBtn1, {195, 108, 75, 25}, "OK", false},
        {d.Label3,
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
            EXPECT_GE(c.widget->width(), std::max(c.designed.width(), c.widget->sizeHint().width()));
        } else {
            EXPECT_EQ(c.widget->width(), c.designed.width());
        }
        if (auto* label = qobject_cast<QLabel*>(c.widget)) {
            EXPECT_EQ(label->text(), c.text);
        } else if (auto* edit = qobject_cast<QLineEdit*>(c.widget)) {
            EXPECT_EQ(edit->text(), c.text);
        } else if (auto* button = qobject_cast<QPushButton*>(c.widget)) {
            EXPECT_EQ(button->text(), c.text);
        }
    }
    EXPECT_TRUE(d.Unites->isEditable());
    EXPECT_EQ(d.Unites->currentText(), "Unites");
    EXPECT_EQ(d.Unites->currentIndex(), -1);
    ASSERT_EQ(d.Unites->count(), 2);
    EXPECT_EQ(d.Unites->itemText(0), "Pouces");
    EXPECT_EQ(d.Unites->itemText(1), "Centimètres");
    EXPECT_TRUE(d.Label3->wordWrap());
    EXPECT_EQ(d.Label3->alignment(), Qt::AlignCenter);
    EXPECT_LE(d.Label3->heightForWidth(289), 50) << "the wrapped note is cut off";
    EXPECT_TRUE(d.BitBtn1->isDefault());
}

TEST(DimensionDialog, UnitShownAndStoredOnOk) {
    struct Case {
        std::int32_t stored;
        const char* shown;
        std::int32_t storedBack;
    };
    const Case cases[] = {
        {0, "Pouces", 0}, {1, "Centimètres", 1}, {5, "Pouces", 0}, {-1, "Pouces", 0}, {2, "Pouces", 0}};
    for (const auto& c : cases) {
        SettingsRecord s = WithSize("3", "2", c.stored);
        QString shown;
        EXPECT_TRUE(RunDialog(s, [&shown](TDimPers& d) {
            shown = d.Unites->currentText();
            QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
        }));
        EXPECT_EQ(shown, QString::fromUtf8(c.shown)) << c.stored;
        EXPECT_EQ(s.Unites, c.storedBack) << c.stored;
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
    const Case cases[] = {{"12,5", "12.5", true},
                          {"1,2,3", "1.2.3", false},
                          {"abc", "abc", false},
                          {"7 cm;", "7 cm;", false},
                          {"", "", false}};
    for (const auto& c : cases) {
        for (bool inLargeur : {true, false}) {
            SCOPED_TRACE(std::string(c.typed) + (inLargeur ? " in Largeur" : " in Hauteur"));
            SettingsRecord s;
            QString shown;
            bool openAfterReturn = false;
            EXPECT_EQ(RunDialog(s,
                                [&](TDimPers& d) {
                                    QLineEdit* edit = inLargeur ? d.Largeur : d.Hauteur;
                                    Retype(edit, QString::fromUtf8(c.typed));
                                    shown = edit->text();
                                    QTest::keyClick(edit, Qt::Key_Return);
                                    openAfterReturn = d.isVisible();
                                    if (openAfterReturn) {
                                        QTest::mouseClick(d.BitBtn3, Qt::LeftButton);
                                    }
                                }),
                      c.accepted);
            EXPECT_EQ(shown, QString::fromUtf8(c.shown));
            EXPECT_EQ(openAfterReturn, !c.accepted);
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
        SettingsRecord s = WithSize("8", "9", 1);
        QString said;
        bool open = false;
        bool focusInField = false;
        const bool ok = RunDialog(s, [&](TDimPers& d) {
            // Put in as a paste would, past the key filter.
            d.Largeur->setText(QString::fromUtf8(c.largeur));
            d.Hauteur->setText(QString::fromUtf8(c.hauteur));
            QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
            open = d.isVisible();
            if (open) {
                said = d.Probleme->isVisible() ? d.Probleme->text() : QString();
                focusInField = d.focusWidget() == (c.inLargeur ? d.Largeur : d.Hauteur);
                QTest::mouseClick(d.BitBtn3, Qt::LeftButton);
            }
        });
        const bool accepted = *c.said == '\0';
        EXPECT_EQ(ok, accepted);
        EXPECT_EQ(open, !accepted);
        EXPECT_EQ(said, QString::fromUtf8(c.said));
        if (accepted) {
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
    for (bool confirm : {false, true}) {
        SettingsRecord s = WithSize("21", "29.7", 1);
        bool resetShown = false;
        const bool ok = RunDialog(s, [&](TDimPers& d) {
            QTest::mouseClick(d.BitBtn2, Qt::LeftButton);
            resetShown = d.isVisible() && d.Largeur->text() == "4.75" && d.Hauteur->text() == "4.75" &&
                         d.Unites->currentText() == "Pouces";
            QTest::mouseClick(confirm ? d.BitBtn1 : d.BitBtn3, Qt::LeftButton);
        });
        EXPECT_TRUE(resetShown) << "R.A.Z. fills the fields and leaves the dialog open";
        EXPECT_EQ(ok, confirm);
        if (confirm) {
            EXPECT_EQ(s.Largeur, "4.75");
            EXPECT_EQ(s.Hauteur, "4.75");
            EXPECT_EQ(s.Unites, 0);
        } else {
            EXPECT_EQ(s.Largeur, "21");
            EXPECT_EQ(s.Hauteur, "29.7");
            EXPECT_EQ(s.Unites, 1);
        }
    }
}

TEST(DimensionDialog, CancelEscapeAndCloseBoxKeepTheSettings) {
    const std::function<void(TDimPers&)> endings[] = {
        [](TDimPers& d) { QTest::mouseClick(d.BitBtn3, Qt::LeftButton); },
        [](TDimPers& d) { QTest::keyClick(d.Largeur, Qt::Key_Escape); },
        [](TDimPers& d) { d.close(); },
    };
    for (const auto& end : endings) {
        SettingsRecord s = WithSize("8", "9", 1);
        EXPECT_FALSE(RunDialog(s, [&end](TDimPers& d) {
            Retype(d.Largeur, "1,5");
            Retype(d.Hauteur, "2");
            d.Unites->setCurrentIndex(0);
            end(d);
        }));
        EXPECT_EQ(s.Largeur, "8");
        EXPECT_EQ(s.Hauteur, "9");
        EXPECT_EQ(s.Unites, 1);
    }
}

TEST(DimensionDialog, TypedUnitTextSelectsTheMatchingUnitOrNone) {
    struct Case {
        const char* typed;
        std::int32_t stored;
    };
    const Case cases[] = {{"Centimètres", 1}, {"centimètres", 1}, {"Pouces", 0}, {"Mètres", -1}, {"", -1}};
    for (const auto& c : cases) {
        SettingsRecord s;
        int countAfter = 0;
        EXPECT_TRUE(RunDialog(s, [&](TDimPers& d) {
            QLineEdit* edit = d.Unites->lineEdit();
            edit->setFocus();
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Delete);
            // Typed one by one: the completion offered while typing does not decide the unit.
            edit->insert(QString::fromUtf8(c.typed));
            QTest::keyClick(edit, Qt::Key_Return);
            countAfter = d.Unites->count();
            if (d.isVisible()) {
                QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
            }
        }));
        EXPECT_EQ(s.Unites, c.stored) << c.typed;
        EXPECT_EQ(countAfter, 2) << "typing never adds a unit";
    }
}

TEST(DimensionDialog, TabOrderAndCentringOnTheDesktop) {
    QWidget main;
    main.setGeometry(QRect(QPoint(0, 0), QSize(300, 200)));
    main.show();
    QStringList visited;
    QPoint centre;
    SettingsRecord s;
    RunDialog(
        s,
        [&](TDimPers& d) {
            centre = d.geometry().center();
            d.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
            d.Largeur->setFocus();
            const std::map<QWidget*, QString> names = {
                {d.Largeur, "Largeur"}, {d.Hauteur, "Hauteur"}, {d.Unites, "Unites"},
                {d.BitBtn1, "OK"},      {d.BitBtn2, "R.A.Z."},  {d.BitBtn3, "Annuler"},
            };
            for (int i = 0; i < 7; ++i) {
                QWidget* focus = QApplication::focusWidget();
                if (focus && focus->parentWidget() == d.Unites) {
                    focus = d.Unites;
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
    EXPECT_LE((centre - screenCentre).manhattanLength(), 40)
        << "centred on the desktop, not on the main window";
}

} // namespace
} // namespace estampor
