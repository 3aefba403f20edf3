// What a screen reader reads of the two dialogs' controls: every control the keyboard reaches,
// and the groups whose captions are painted, has a French name and a description.
#include "settings/ConfigDialog.h"
#include "settings/DialogWidgets.h"
#include "settings/DimensionDialog.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QDialog>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace estampor {
namespace {

QString Spoken(QWidget* widget, QAccessible::Text text) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible != nullptr ? accessible->text(text) : QString();
}

TEST(DialogNames, EveryReachableControlAndGroupIsNamedAndDescribed) {
    const struct {
        const char* dialog;
        std::function<std::unique_ptr<QDialog>()> make;
        int reachable; // controls the keyboard reaches: a forgotten one changes the count
    } dialogs[] = {
        {"Configuration", [] { return std::make_unique<ConfigDialog>(nullptr); }, 31},
        {"Dimensions", [] { return std::make_unique<DimensionDialog>(nullptr); }, 6},
    };
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.dialog);
        const std::unique_ptr<QDialog> dialog = d.make();
        int reachable = 0;
        for (QWidget* control : dialog->findChildren<QWidget*>()) {
            const bool group = qobject_cast<RadioGroup*>(control) != nullptr ||
                               qobject_cast<FramedGroup*>(control) != nullptr;
            // The line edits inside the combo box and the spin field are read as those, and the
            // combo box's list is a popup of its own.
            const bool inner = control->parentWidget()->inherits("QComboBox") ||
                               control->parentWidget()->inherits("QAbstractSpinBox") ||
                               control->window() != dialog.get();
            if (!group && ((control->focusPolicy() & Qt::TabFocus) == 0 || inner)) {
                continue;
            }
            reachable += group ? 0 : 1;
            // Joined as QString: GCC 12 at -O3 warns (-Wrestrict) on `const char*` + std::string.
            SCOPED_TRACE((QString::fromLatin1(control->metaObject()->className()) + u' ' +
                          Spoken(control, QAccessible::Name))
                             .toStdString());
            EXPECT_FALSE(Spoken(control, QAccessible::Name).trimmed().isEmpty());
            EXPECT_FALSE(Spoken(control, QAccessible::Description).trimmed().isEmpty());
        }
        EXPECT_EQ(reachable, d.reachable);
    }
}

TEST(DialogNames, PrintPositionsAreSaidInFull) {
    ConfigDialog dialog(nullptr);
    const char* const names[] = {"En haut à gauche", "À gauche",  "En bas à gauche",
                                 "En haut",          "Au centre", "En bas",
                                 "En haut à droite", "À droite",  "En bas à droite"};
    ASSERT_EQ(dialog.C_Position_Impression->Count(), 9);
    for (int i = 0; i < 9; ++i) {
        QRadioButton* item = dialog.C_Position_Impression->Item(i);
        EXPECT_EQ(Spoken(item, QAccessible::Name), QString::fromUtf8(names[i]));
        EXPECT_TRUE(Spoken(item, QAccessible::Description).endsWith(item->text()));
    }
    EXPECT_EQ(Spoken(dialog.C_Facteur_JPEG, QAccessible::Name), QStringLiteral("Qualité JPEG"));
    EXPECT_EQ(Spoken(dialog.C_Position_Impression, QAccessible::Name),
              QStringLiteral("Position de l'impression"));
}

} // namespace
} // namespace estampor
