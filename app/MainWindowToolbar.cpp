#include "app/MainWindow.h"

#include "app/ShownSize.h"
#include "app/Widgets.h"
#include "image/PreviewGeometry.h"
#include "platform/Fonts.h"
#include "settings/DialogWidgets.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QSvgRenderer>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <cstdlib>

// The button pictures are compiled into this static library; register them explicitly or
// the linker may drop them.
static void InitEstamporResources() {
    Q_INIT_RESOURCE(resources);
}

namespace estampor {

namespace {

constexpr int kToolbarHeight = 65;
constexpr int kRightPanelWidth = 92;
// clSkyBlue of the original palette.
const QColor kSkyBlue(166, 202, 240);

QFont FallbackFont(const QString& family, int pixelSize, bool bold) {
    QFont font = platform::FallbackFont(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// An icon drawn from its SVG at 1x, 2x and 3x, so it stays sharp at any display scale.
QIcon SvgIcon(const QString& name, int logicalSize) {
    QSvgRenderer renderer(QStringLiteral(":/icons/%1.svg").arg(name));
    QIcon icon;
    for (int scale = 1; scale <= 3; ++scale) {
        QPixmap pixmap(logicalSize * scale, logicalSize * scale);
        pixmap.fill(Qt::transparent);
        {
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            renderer.render(&painter);
        }
        pixmap.setDevicePixelRatio(scale);
        icon.addPixmap(pixmap);
    }
    return icon;
}

// The room a text-only tool button gives its caption: its face less the style's frame, less the
// shift of a pressed button, and a pixel to spare, since the style cuts the text at that edge.
qreal CaptionRoom(const QToolButton& button) {
    QStyleOptionToolButton option;
    option.initFrom(&button);
    option.rect = QRect(QPoint(0, 0), button.size());
    option.subControls = QStyle::SC_ToolButton;
    option.toolButtonStyle = Qt::ToolButtonTextOnly;
    option.text = button.text();
    const QStyle* style = button.style();
    const QRect face = style->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButton, &button);
    const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &button);
    const int shift = style->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, &button);
    return face.width() - 2 * frame - std::abs(shift) - 1;
}

// A caption wider than its button is drawn in narrower letters of the same height and weight
// (the font's condensed cut where it has one, else stretched by Qt) instead of being cut at both
// edges: the fallback fonts are wider than the small bitmap font the buttons were drawn for.
void FitCaption(QToolButton& button) {
    const qreal room = CaptionRoom(button);
    QFont font = button.font();
    for (int stretch = QFont::Unstretched; stretch >= QFont::UltraCondensed; stretch -= 2) {
        font.setStretch(stretch);
        const QFontMetricsF metrics(font);
        if (std::max(metrics.horizontalAdvance(button.text()), metrics.boundingRect(button.text()).width()) <=
            room) {
            break;
        }
    }
    button.setFont(font);
}

struct ButtonLayout {
    QToolButton* MainWindow::*field;
    const char* objectName;
    int left, top, width, height;
    const char* icon; // nullptr: caption only
    const char* caption;
    const char* hint; // "\r\n" marks a line break
};

QString HintText(const char* hint) {
    return QString::fromUtf8(hint).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

void MainWindow::ShowCaption(const QString& caption) {
    caption_ = caption;
    setWindowTitle(caption);
}

void MainWindow::BuildToolbar() {
    InitEstamporResources();

    ShowCaption(QStringLiteral("Estampor par Valmontin (V3.8 Multi-écrans)"));
    // Caption bar, sizeable border, no caption-bar buttons, no system menu.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   (windowFlags() & Qt::WindowStaysOnTopHint));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::yellow);
    setPalette(palette);
    setAutoFillBackground(true);
    setFont(FallbackFont(QStringLiteral("MS Sans Serif"), 11, false));
    QToolTip::setFont(FallbackFont(QStringLiteral("MS Sans Serif"), 11, false));
    // The window stays on top of others without being active; its hints still show.
    setAttribute(Qt::WA_AlwaysShowToolTips);

    toolbarPanel_ = new FillPanel(Qt::yellow, Qt::red, 64, this);
    toolbarPanel_->setObjectName(QStringLiteral("ToolbarPanel"));
    windowButtonsPanel_ = new FillPanel(Qt::yellow, Qt::red, 64, toolbarPanel_);
    windowButtonsPanel_->setObjectName(QStringLiteral("WindowButtonsPanel"));
    previewArea_ = new PreviewBox([this] { return PreviewContent(); }, this);
    previewArea_->setObjectName(QStringLiteral("PreviewArea"));

    auto* hints = new HintPlacer(this);

    const ButtonLayout barButtons[] = {
        {&MainWindow::printerSetupButton_, "PrinterSetupButton", 0, 0, 25, 30, "printer_setup", nullptr,
         "Propriétés et choix de l'imprimante"},
        {&MainWindow::negativeButton_, "NegativeButton", 28, 0, 25, 30, "negative", nullptr,
         "Image négative (Réversible)"},
        {&MainWindow::greyButton_, "GreyButton", 56, 0, 25, 30, "grey", nullptr,
         "Image noir et blanc (non réversible)"},
        {&MainWindow::printButton_, "PrintButton", 84, 0, 25, 30, "print", nullptr, "Imprime l'image"},
        {&MainWindow::saveButton_, "SaveButton", 114, 0, 25, 30, "save", nullptr,
         "Enregistre l'image\r\nen format JPG"},
        {&MainWindow::desktopShortcutButton_, "DesktopShortcutButton", 140, 0, 25, 30, "shortcut", nullptr,
         "Créer un raccourci\r\nsur le bureau"},
        {&MainWindow::helpButton_, "HelpButton", 168, 0, 25, 30, "help", nullptr,
         "Aide sur l'estampor (Internet requis)"},
        // After the first row's commands, beside the help: the rows' places stay as they were.
        {&MainWindow::printPreviewButton_, "PrintPreviewButton", 196, 0, 25, 30, "print_preview", nullptr,
         "Aperçu avant impression"},
        {&MainWindow::portraitButton_, "PortraitButton", 0, 32, 25, 30, "portrait", nullptr,
         "Orientation Portrait"},
        {&MainWindow::landscapeButton_, "LandscapeButton", 28, 32, 25, 30, "landscape", nullptr,
         "Orientation paysage"},
        {&MainWindow::cropButton_, "CropButton", 56, 32, 25, 30, "crop", nullptr,
         "Conserve seulement\r\n la zone marquée"},
        {&MainWindow::customSizeButton_, "CustomSizeButton", 84, 32, 25, 30, "custom_size", nullptr,
         "Dimension d'impression \r\npersonnalisée"},
        {&MainWindow::fullPageButton_, "FullPageButton", 114, 32, 25, 30, "full_page", nullptr,
         "Occupe toute\r\n la feuille imprimée"},
        {&MainWindow::toScaleButton_, "ToScaleButton", 140, 32, 25, 30, "to_scale", nullptr,
         "Impression proportionnelle à l'écran d'origne"},
        {&MainWindow::reduce75Button_, "Reduce75Button", 168, 32, 25, 30, nullptr, "75%", "Réduction à 75%"},
        {&MainWindow::reduce66Button_, "Reduce66Button", 200, 32, 25, 30, nullptr, "66%", "Réduction à 66%"},
        {&MainWindow::reduce50Button_, "Reduce50Button", 232, 32, 25, 30, nullptr, "50%", "Réduction à 50%"},
    };
    const ButtonLayout panelButtons[] = {
        {&MainWindow::hideButton_, "HideButton", 20, 0, 26, 26, "hide", nullptr, "Cacher cette fenêtre"},
        {&MainWindow::enlargeButton_, "EnlargeButton", 42, 0, 26, 26, "enlarge", nullptr,
         "Agrandir cette fenêtre"},
        {&MainWindow::closeButton_, "CloseButton", 66, 0, 26, 26, "close", nullptr, "Fermer l'estampor"},
        {&MainWindow::configurationButton_, "ConfigurationButton", 8, 28, 80, 28, nullptr, "Configuration",
         "Accède à la fenêtre\r\nde configuration"},
    };

    auto make = [&](const ButtonLayout& layout, QWidget* parent) {
        auto* button = new QToolButton(parent);
        button->setObjectName(QString::fromLatin1(layout.objectName));
        button->setGeometry(layout.left, layout.top, layout.width, layout.height);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolTip(HintText(layout.hint));
        button->installEventFilter(hints);
        if (layout.icon != nullptr) {
            const int side = layout.height >= 30 ? 20 : 16;
            button->setIcon(SvgIcon(QString::fromLatin1(layout.icon), side));
            button->setIconSize(QSize(side, side));
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
            button->setCursor(Qt::PointingHandCursor);
        } else {
            button->setText(QString::fromUtf8(layout.caption));
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        }
        this->*layout.field = button;
        return button;
    };
    for (const ButtonLayout& layout : barButtons) {
        make(layout, toolbarPanel_);
    }
    for (const ButtonLayout& layout : panelButtons) {
        make(layout, windowButtonsPanel_);
    }

    // The reductions: opaque sky-blue face, bold caption, ordinary cursor.
    for (QToolButton* button : {reduce75Button_, reduce66Button_, reduce50Button_}) {
        QPalette face = button->palette();
        face.setColor(QPalette::Button, kSkyBlue);
        face.setColor(QPalette::Window, kSkyBlue);
        button->setPalette(face);
        button->setAutoFillBackground(true);
        button->setFont(FallbackFont(QStringLiteral("MS Sans Serif"), 11, true));
        FitCaption(*button);
    }
    configurationButton_->setFont(FallbackFont(QStringLiteral("Small Fonts"), 9, true));
    {
        QPalette text = configurationButton_->palette();
        text.setColor(QPalette::ButtonText, QGuiApplication::palette().color(QPalette::ButtonText));
        configurationButton_->setPalette(text);
    }

    // Exclusive groups: the pressed button stays down when clicked again.
    orientationGroup_ = new QButtonGroup(this);
    orientationGroup_->setExclusive(true);
    scaleGroup_ = new QButtonGroup(this);
    scaleGroup_->setExclusive(true);
    for (QToolButton* button : {portraitButton_, landscapeButton_}) {
        button->setCheckable(true);
        orientationGroup_->addButton(button);
    }
    for (QToolButton* button : {toScaleButton_, fullPageButton_, customSizeButton_}) {
        button->setCheckable(true);
        scaleGroup_->addButton(button);
    }
    landscapeButton_->setChecked(true); // the setting's default; the settings load presses the stored one
    toScaleButton_->setChecked(true);

    const struct {
        QToolButton* button;
        void (MainWindow::*handler)();
    } commands[] = {
        {printerSetupButton_, &MainWindow::PrinterSetupCommand},
        {negativeButton_, &MainWindow::NegativeCommand},
        {greyButton_, &MainWindow::GreyCommand},
        {printButton_, &MainWindow::PrintCommand},
        {printPreviewButton_, &MainWindow::PrintPreviewCommand},
        {saveButton_, &MainWindow::SaveCommand},
        {desktopShortcutButton_, &MainWindow::DesktopShortcutCommand},
        {helpButton_, &MainWindow::HelpCommand},
        {cropButton_, &MainWindow::CropCommand},
        {customSizeButton_, &MainWindow::CustomSizeCommand},
        {fullPageButton_, &MainWindow::FullPageCommand},
        {toScaleButton_, &MainWindow::ToScaleCommand},
        {reduce75Button_, &MainWindow::Reduce75Command},
        {reduce66Button_, &MainWindow::Reduce66Command},
        {reduce50Button_, &MainWindow::Reduce50Command},
        {hideButton_, &MainWindow::HideCommand},
        {enlargeButton_, &MainWindow::EnlargeCommand},
        {closeButton_, &MainWindow::CloseCommand},
        {configurationButton_, &MainWindow::ConfigurationCommand},
    };
    for (const auto& command : commands) {
        const auto handler = command.handler;
        connect(command.button, &QToolButton::clicked, this,
                [this, handler] { RunCommand([this, handler] { (this->*handler)(); }); });
    }

    // Client 520 x 318 at creation (the resize rule then sets the height), centred on the
    // primary screen for the first showing.
    resize(520, 318);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centred as it will appear, once the rule has set the height.
        const QRect desktop = screen->virtualGeometry();
        const int shownHeight = ResizedClientHeight(520, kToolbarHeight, desktop.width(), desktop.height());
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - 520) / 2, area.y() + std::max(0, (area.height() - shownHeight) / 2));
    }
    PlaceToolbarAndPreview();
}

void MainWindow::PlaceToolbarAndPreview() {
    if (toolbarPanel_ == nullptr) {
        return;
    }
    const int w = width();
    toolbarPanel_->setGeometry(0, 0, w, kToolbarHeight);
    windowButtonsPanel_->setGeometry(w - kRightPanelWidth, 0, kRightPanelWidth, kToolbarHeight);
    const PreviewBoxPlace box = PlacePreviewBox(w, shown_->Height(), kToolbarHeight, NoticeFootHeight());
    previewArea_->setGeometry(0, box.Top, box.Width, box.Height);
}

} // namespace estampor
