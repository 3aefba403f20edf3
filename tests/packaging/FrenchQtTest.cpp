// Qt's own boxes and dialogs in a real main window, in a process started under LANG=C: with
// Qt's French catalogue they read in French like the program's texts. Also the application
// icon on the window and the tray.
#include "app/MainWindow.h"
#include "platform/ApplicationIcon.h"
#include "platform/Services.h"
#include "platform/Translations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace estampor {
namespace {

// The captions of a box's or dialog's buttons, mnemonics removed, in the box's order.
QStringList Captions(const QList<QAbstractButton*>& buttons) {
    QStringList captions;
    for (const QAbstractButton* button : buttons) {
        if (button->isVisible()) {
            captions.push_back(QString(button->text()).remove(u'&'));
        }
    }
    return captions;
}

// Runs `command`, which opens a modal window; `inspect` gets that window once it shows, reads
// it and closes it. Fails when no modal window ever shows.
void WhileModal(const std::function<void()>& command, const std::function<void(QWidget*)>& inspect) {
    bool seen = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && modal->isVisible() && !seen) {
            seen = true;
            inspect(modal);
        }
    });
    poll.start();
    command();
    EXPECT_TRUE(seen) << "no modal window showed";
}

class FrenchQt : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(QLocale::system().language(), QLocale::C) << "run with LANG=C, as ctest does";
    }
    void SetUp() override {
        window_ = std::make_unique<MainWindow>(state_, platform::SystemServices());
        window_->setEnabled(true);
    }
    void TearDown() override {
        for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }

    // The quit question's buttons; answers No.
    QStringList QuitQuestionButtons() {
        QStringList captions;
        WhileModal([this] { window_->CloseCommand(); },
                   [&](QWidget* modal) {
                       auto* box = qobject_cast<QMessageBox*>(modal);
                       ASSERT_NE(box, nullptr);
                       EXPECT_EQ(box->text(), QStringLiteral("Êtes vous sûr de vouloir fermer l'Estampor?"));
                       captions = Captions(box->buttons());
                       box->button(QMessageBox::No)->click();
                   });
        return captions;
    }

    AppState state_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(FrenchQt, QuitQuestionReadsOuiNonWithQtsFrenchAndYesNoWithout) {
    // Without the catalogue the C locale gives Qt's English: the check below can tell them apart.
    EXPECT_EQ(QuitQuestionButtons(), (QStringList{"Yes", "No"}));
    ASSERT_TRUE(platform::InstallFrenchQtTranslations(*qApp))
        << "qtbase_fr.qm missing: install qt6-translations-l10n";
    EXPECT_EQ(QuitQuestionButtons(), (QStringList{"Oui", "Non"}));
}

TEST_F(FrenchQt, SaveDialogButtonsAndLabelsAreFrench) {
    ASSERT_TRUE(platform::InstallFrenchQtTranslations(*qApp));
    state_.Image.Replace(std::make_shared<Bitmap24>(8, 6));
    QStringList captions;
    QString title;
    WhileModal([this] { window_->SaveCommand(); },
               [&](QWidget* modal) {
                   auto* dialog = qobject_cast<QFileDialog*>(modal);
                   ASSERT_NE(dialog, nullptr);
                   title = dialog->windowTitle();
                   auto* buttons = dialog->findChild<QDialogButtonBox*>();
                   ASSERT_NE(buttons, nullptr) << "not Qt's own file dialog";
                   captions = Captions(buttons->buttons());
                   dialog->reject();
               });
    EXPECT_EQ(title, QStringLiteral("Enregistre l'image sous..."));
    EXPECT_EQ(captions, (QStringList{"Enregistrer", "Annuler"}));
}

TEST_F(FrenchQt, WindowAndTrayCarryTheApplicationIcon) {
    window_->Initialise();
    const QImage expected = platform::ApplicationIcon().pixmap(22, 22).toImage();
    ASSERT_FALSE(expected.isNull());
    ASSERT_NE(window_->Tray(), nullptr);
    for (const QIcon& icon : {window_->windowIcon(), window_->Tray()->icon()}) {
        EXPECT_EQ(icon.pixmap(22, 22).toImage(), expected);
    }
    // Not Qt's default (empty) window icon.
    EXPECT_FALSE(window_->windowIcon().isNull());
}

} // namespace
} // namespace estampor
