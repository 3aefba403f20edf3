// The window from the keyboard and for screen readers: the shortcuts, the order of the focus,
// Return on a focused button, and the names a screen reader reads for each control.
#include "app/MainWindow.h"

#include "app/TrayAccessible.h"
#include "app/Widgets.h"

#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>

namespace estampor {

namespace {

// Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y stay free for undoing and redoing an edit.
struct KeyRow {
    QToolButton* MainWindow::*field;
    const char* name; // what a screen reader calls the button; its hint describes it
    QKeySequence key; // empty: reached by Tab only
};

// A hint read aloud: one line, without the breaks placed for the hint box.
QString OneLine(const QString& text) {
    return text.simplified();
}

// Return and Enter press a focused tool button as Space does (tool buttons take only Space).
class ReturnPresses : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!enter || modifiers != Qt::NoModifier || button == nullptr || key->isAutoRepeat()) {
            return false;
        }
        button->animateClick();
        return true;
    }
};

} // namespace

void MainWindow::BuildKeyboard() {
    // In reading order: the first row, the window buttons above the configuration, the second
    // row, the configuration. Tab follows this order and ends on the preview.
    static const KeyRow kKeyRows[] = {
        {&MainWindow::printerSetupButton_, "Imprimante", {}},
        {&MainWindow::negativeButton_, "Négatif", QKeySequence(Qt::CTRL | Qt::Key_I)},
        {&MainWindow::greyButton_, "Noir et blanc", QKeySequence(Qt::CTRL | Qt::Key_G)},
        {&MainWindow::printButton_, "Imprimer", QKeySequence(Qt::CTRL | Qt::Key_P)},
        {&MainWindow::saveButton_, "Enregistrer", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {&MainWindow::desktopShortcutButton_, "Raccourci sur le bureau", {}},
        {&MainWindow::helpButton_, "Aide", QKeySequence(Qt::Key_F1)},
        {&MainWindow::printPreviewButton_, "Aperçu avant impression",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)},
        {&MainWindow::hideButton_, "Cacher", {}},
        {&MainWindow::enlargeButton_, "Agrandir", {}},
        {&MainWindow::closeButton_, "Fermer", QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {&MainWindow::portraitButton_, "Portrait", {}},
        {&MainWindow::landscapeButton_, "Paysage", {}},
        // Ctrl+X cuts everywhere else; cropping to a selection is Ctrl+Shift+X in the usual
        // picture editors.
        {&MainWindow::cropButton_, "Recadrer", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_X)},
        {&MainWindow::customSizeButton_, "Dimension personnalisée", {}},
        {&MainWindow::fullPageButton_, "Pleine page", {}},
        {&MainWindow::toScaleButton_, "À l'échelle de l'écran", {}},
        {&MainWindow::reduce75Button_, "Réduction à 75 %", QKeySequence(Qt::CTRL | Qt::Key_1)},
        {&MainWindow::reduce66Button_, "Réduction à 66 %", QKeySequence(Qt::CTRL | Qt::Key_2)},
        {&MainWindow::reduce50Button_, "Réduction à 50 %", QKeySequence(Qt::CTRL | Qt::Key_3)},
        {&MainWindow::configurationButton_, "Configuration", QKeySequence(Qt::CTRL | Qt::Key_Comma)},
    };
    auto* returns = new ReturnPresses(this);
    QWidget* previous = nullptr;
    for (const KeyRow& row : kKeyRows) {
        QToolButton* button = this->*row.field;
        // Tab reaches the buttons; a click leaves the focus where it was.
        button->setFocusPolicy(Qt::TabFocus);
        button->installEventFilter(returns);
        if (!row.key.isEmpty()) {
            button->setShortcut(row.key);
        }
        button->setAccessibleName(QString::fromUtf8(row.name));
        button->setAccessibleDescription(OneLine(ShownHint(*button)));
        if (previous != nullptr) {
            setTabOrder(previous, button);
        }
        previous = button;
    }
    setTabOrder(previous, previewArea_);

    previewArea_->setAccessibleName(QStringLiteral("Aperçu de l'image"));
    previewArea_->setAccessibleDescription(
        QStringLiteral("Flèches : déplacer la zone marquée ; Ctrl et flèches : la redimensionner ; "
                       "Maj pour de plus grands pas ; Entrée : conserver seulement la zone marquée"));
    connect(previewArea_, &PreviewBox::ZoneConfirmed, this, [this] { cropButton_->animateClick(); });

    auto* copy = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_C), this);
    connect(copy, &QShortcut::activated, this, [this] { RunCommand([this] { CopyPicture(); }); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { HideFromKeyboard(); });
}

void MainWindow::CopyPicture() {
    if (const std::shared_ptr<Bitmap24> picture = state_.Image.CapturedImage()) {
        services_.Clipboard.Publish(picture);
    }
}

void MainWindow::HideFromKeyboard() {
    // Without a notification area nothing could bring a hidden window back.
    if (!noNotificationArea_) {
        hide();
    }
}

void MainWindow::DescribeTrayAndNotice(bool trayMenu) {
    if (tray_ != nullptr) {
        ReadTrayIconAloud(tray_);
        tray_->setToolTip(trayMenu ? QStringLiteral("Estampor\nClic gauche : afficher ou cacher la fenêtre\n"
                                                    "Clic droit : capturer l'écran ou ouvrir le menu")
                                   : QStringLiteral("Estampor\nClic gauche : afficher ou cacher la fenêtre\n"
                                                    "Clic droit : capturer l'écran"));
    }
    if (noTrayNotice_ != nullptr) {
        noTrayNotice_->setAccessibleName(QStringLiteral("Pas de zone de notification"));
        noTrayNotice_->setAccessibleDescription(noTrayNotice_->text());
        if (auto* grab = noTrayNotice_->findChild<QPushButton*>(QStringLiteral("NoTrayCapture"))) {
            grab->setAccessibleDescription(
                QStringLiteral("Capture tout l'écran ; la fenêtre s'efface le temps de la capture"));
            // At the foot of the window: the last stop, after the preview.
            setTabOrder(previewArea_, grab);
        }
    }
}

} // namespace estampor
