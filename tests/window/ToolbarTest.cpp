// The toolbar as built: every button's place, size, hint, caption, font, face and cursor,
// and the behaviour of the two exclusive groups.
#include "app/Uimprime.h"
#include "app/Widgets.h"
#include "image/Bitmap24.h"
#include "platform/Messages.h"
#include "tests/support/TestServices.h"

#include <QButtonGroup>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace estampor {
namespace {

// Tests that build a real TImprime and read its widgets back or click them with QTest. The fixture
// makes a fresh window for each test, over an AppState the test can still change afterwards, as
// the preview test does with its picture. Message boxes end in the fixture's onBox_ hook, which a
// test fills in when it has an answer to give. Members are destroyed in reverse order, so window_
// must stay declared last: it goes before the hook and the state it was built on.
class Toolbar : public ::testing::Test {
  protected:
    void SetUp() override {
        // The services get the address of onBox_, not its present value, so a test can assign the
        // hook after the window is built.
        window_ = std::make_unique<TImprime>(state_, fakes::ServicesWithBoxHook(&onBox_));
        // Qt drops mouse clicks sent to a disabled widget, and children follow their parent, so
        // the clicks below need an enabled window.
        window_->setEnabled(true);
    }
    AppState state_;
    platform::ShowBox onBox_;
    std::unique_ptr<TImprime> window_;
};

struct ButtonRow {
    // A pointer to member lets the table name a button without a window; it is resolved against
    // window_ in the loop.
    QToolButton* TImprime::*field;
    const char* parent; // object name of the panel holding it
    // Relative to the parent panel, so rows with different parents have different origins.
    QRect geometry;
    const char* caption; // "" for a picture-only button
    const char* hint;
};

// Walks one table of expected values. An empty caption selects the picture-only checks, so adding
// a row is enough to cover a new button of either kind.
TEST_F(Toolbar, EveryButtonInPlace) {
    const ButtonRow rows[] = {
        {&TImprime::Setupimprimante, "barre1", {0, 0, 25, 30}, "", "Propriétés et choix de l'imprimante"},
        {&TImprime::Negativation, "barre1", {28, 0, 25, 30}, "", "Image négative (Réversible)"},
        {&TImprime::NOIRETBLANC, "barre1", {56, 0, 25, 30}, "", "Image noir et blanc (non réversible)"},
        {&TImprime::Impression, "barre1", {84, 0, 25, 30}, "", "Imprime l'image"},
        {&TImprime::EnregistrerSous, "barre1", {114, 0, 25, 30}, "", "Enregistre l'image\nen format JPG"},
        {&TImprime::Produit_Raccourci, "barre1", {140, 0, 25, 30}, "", "Créer un raccourci\nsur le bureau"},
        {&TImprime::AideEstampor, "barre1", {168, 0, 25, 30}, "", "Aide sur l'estampor (Internet requis)"},
        {&TImprime::Portrait, "barre1", {0, 32, 25, 30}, "", "Orientation Portrait"},
        {&TImprime::Paysage, "barre1", {28, 32, 25, 30}, "", "Orientation paysage"},
        {&TImprime::Crop, "barre1", {56, 32, 25, 30}, "", "Conserve seulement\n la zone marquée"},
        {&TImprime::Personnel, "barre1", {84, 32, 25, 30}, "", "Dimension d'impression \npersonnalisée"},
        {&TImprime::PleinePage, "barre1", {114, 32, 25, 30}, "", "Occupe toute\n la feuille imprimée"},
        {&TImprime::ALEchelle,
         "barre1",
         {140, 32, 25, 30},
         "",
         "Impression proportionnelle à l'écran d'origne"},
        {&TImprime::Soixantequinzepourcent, "barre1", {168, 32, 25, 30}, "75%", "Réduction à 75%"},
        {&TImprime::soixantesixpourcent, "barre1", {200, 32, 25, 30}, "66%", "Réduction à 66%"},
        {&TImprime::CinquantePourCent, "barre1", {232, 32, 25, 30}, "50%", "Réduction à 50%"},
        {&TImprime::Reduit, "LMDPanelFill2", {20, 0, 26, 26}, "", "Cacher cette fenêtre"},
        {&TImprime::Agrandir, "LMDPanelFill2", {42, 0, 26, 26}, "", "Agrandir cette fenêtre"},
        {&TImprime::Quitte, "LMDPanelFill2", {66, 0, 26, 26}, "", "Fermer l'estampor"},
        {&TImprime::B_Configuration,
         "LMDPanelFill2",
         {8, 28, 80, 28},
         "Configuration",
         "Accède à la fenêtre\nde configuration"},
    };
    for (const ButtonRow& row : rows) {
        QToolButton* button = window_.get()->*row.field;
        // ASSERT leaves the test here, since the next lines dereference the pointer.
        ASSERT_NE(button, nullptr);
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_EQ(button->parentWidget()->objectName(), QString::fromLatin1(row.parent));
        EXPECT_EQ(button->geometry(), row.geometry);
        // The hints hold accented letters and line breaks, so they are decoded as UTF-8 and must
        // match to the character, spaces around the breaks included.
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(row.hint));
        EXPECT_TRUE(button->autoRaise());
        const QString caption = QString::fromUtf8(row.caption);
        if (caption.isEmpty()) {
            EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
            EXPECT_FALSE(button->icon().isNull());
            EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
        } else {
            EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextOnly);
            EXPECT_EQ(button->text(), caption);
            EXPECT_EQ(button->cursor().shape(), Qt::ArrowCursor);
            EXPECT_TRUE(button->font().bold());
        }
    }
    for (QToolButton* reduction :
         {window_->Soixantequinzepourcent, window_->soixantesixpourcent, window_->CinquantePourCent}) {
        EXPECT_EQ(reduction->font().pixelSize(), 11);
        // Qt paints a plain widget's palette background only when autoFillBackground is set, so
        // the colour and the flag are checked together.
        EXPECT_TRUE(reduction->autoFillBackground());
        EXPECT_EQ(reduction->palette().color(QPalette::Window), QColor(166, 202, 240));
    }
    EXPECT_EQ(window_->B_Configuration->font().pixelSize(), 9);
    EXPECT_FALSE(window_->Impression->autoFillBackground());
}

TEST_F(Toolbar, WindowSettings) {
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Estampor par Valmontin (V3.8 Multi-écrans)"));
    EXPECT_EQ(window_->size(), QSize(520, 318));
    EXPECT_EQ(window_->palette().color(QPalette::Window), QColor(Qt::yellow));
    const Qt::WindowFlags flags = window_->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_FALSE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    // The bar is as wide as the window, and its 65 pixels hold both button rows: the second starts
    // at 32 and is 30 high, ending at 62.
    EXPECT_EQ(window_->barre1->geometry(), QRect(0, 0, 520, 65));
    EXPECT_EQ(window_->PaintBox1->cursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(window_->font().pixelSize(), 11);
}

// The steps share one window and run in order, each starting from what the previous click left.
// Clicking the same button twice tells an exclusive group from plain checkable buttons, which
// would pop up again on the second click.
TEST_F(Toolbar, GroupsAreExclusiveAndThePressedButtonStaysDown) {
    EXPECT_TRUE(window_->ALEchelle->isChecked());
    EXPECT_TRUE(window_->Paysage->isChecked());
    const struct {
        QToolButton* click;
        // Sized for the scale group, where two buttons must come up; the orientation group has one
        // other button and pads with nullptr.
        QToolButton* others[2];
    } steps[] = {
        {window_->PleinePage, {window_->ALEchelle, window_->Personnel}},
        {window_->PleinePage, {window_->ALEchelle, window_->Personnel}}, // clicked again: stays down
        {window_->ALEchelle, {window_->PleinePage, window_->Personnel}},
        {window_->ALEchelle, {window_->PleinePage, window_->Personnel}},
        {window_->Portrait, {window_->Paysage, nullptr}},
        {window_->Portrait, {window_->Paysage, nullptr}},
        {window_->Paysage, {window_->Portrait, nullptr}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.click->objectName().toStdString());
        QTest::mouseClick(step.click, Qt::LeftButton);
        EXPECT_TRUE(step.click->isChecked());
        for (QToolButton* other : step.others) {
            if (other != nullptr) {
                EXPECT_FALSE(other->isChecked()) << other->objectName().toStdString();
            }
        }
    }
    // The orientation and the scale groups do not touch each other.
    EXPECT_TRUE(window_->ALEchelle->isChecked());
    EXPECT_TRUE(window_->Paysage->isChecked());
}

// Expected values for a 512 x 384 picture with a 1024 x 768 reference in a 520 x 390 preview.
// PleinePage fits the picture: 520 / 512 = 1.015625, and 384 times that is 390, so no margin is
// left. ALEchelle scales by the reference, 520 / 1024 = 0.5078125: the picture takes 260 x 195,
// which leaves (520 - 260) / 2 = 130 and (390 - 195) / 2 = 97.5, cut to 97.
TEST_F(Toolbar, ScaleButtonsRedrawThePreviewInTheirMode) {
    state_.Image.Replace(std::make_shared<Bitmap24>(512, 384), ReferenceSize{1024, 768});
    window_->resize(520, 455); // a preview of 520 x 390
    // The window is never shown here, and Qt holds back the resize event of a hidden widget, so
    // the layout is run by hand.
    LayoutMainWindow(*window_);
    const struct {
        QToolButton* button;
        double scale;
        int offsetX, offsetY;
    } steps[] = {
        {window_->PleinePage, 520.0 / 512.0, 0, 0},
        {window_->ALEchelle, 0.5078125, 130, 97},
    };
    for (const auto& step : steps) {
        // Set again before each click, so that finding it false afterwards proves this click
        // redrew the preview.
        window_->PaintBox1->MarkReady = true;
        QTest::mouseClick(step.button, Qt::LeftButton);
        EXPECT_FALSE(window_->PaintBox1->MarkReady);
        EXPECT_DOUBLE_EQ(window_->PaintBox1->PreviewScale, step.scale);
        EXPECT_EQ(window_->PaintBox1->PreviewOffsetX, step.offsetX);
        EXPECT_EQ(window_->PaintBox1->PreviewOffsetY, step.offsetY);
    }
}

// Asks each icon for its pixmap at normal and double density. QIcon does not enlarge a plain
// pixmap, so a button with a single 16 x 16 picture would give 16 x 16 instead of 32 x 32 at scale
// 2 and fail the size check.
TEST_F(Toolbar, ButtonPicturesHaveDevicePixelsForEveryScale) {
    for (QToolButton* button : window_->findChildren<QToolButton*>()) {
        if (button->icon().isNull()) {
            continue;
        }
        SCOPED_TRACE(button->objectName().toStdString());
        const QSize logical = button->iconSize();
        for (qreal scale : {1.0, 2.0}) {
            const QPixmap pixmap = button->icon().pixmap(logical, scale);
            EXPECT_EQ(pixmap.size(), (QSizeF(logical) * scale).toSize()) << "scale " << scale;
            // Not an empty picture: some opaque pixels.
            const QImage image = pixmap.toImage();
            int opaque = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    // Counts nearly solid pixels; faint antialiased edges stay out of the total.
                    opaque += qAlpha(image.pixel(x, y)) > 200 ? 1 : 0;
                }
            }
            // The threshold grows with the area: more than 4 pixels at scale 1, more than 16 at
            // scale 2.
            EXPECT_GT(opaque, 4 * scale * scale);
        }
    }
}

TEST_F(Toolbar, QuestionAnsweredNoKeepsTheWindow) {
    std::vector<platform::BoxRecord> boxes;
    // Returning false plays the No answer; the record is kept so the question's text can be
    // checked.
    onBox_ = [&](const platform::BoxRecord& box) {
        boxes.push_back(box);
        return false;
    };
    // Without this the window would be hidden from the start and the final isVisible check could
    // not tell a refused close from an accepted one.
    window_->show();
    QTest::mouseClick(window_->Quitte, Qt::LeftButton);
    // The hook refers to the local boxes but lives in the fixture, which outlasts this function.
    // It is cleared before the ASSERT, which may return early, so that no box raised during
    // teardown writes to a dead vector.
    onBox_ = {};
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Êtes vous sûr de vouloir fermer l'Estampor?"));
    EXPECT_TRUE(window_->isVisible());
}

} // namespace
} // namespace estampor
