// The configuration dialog's picture of the page, in the real main window: each control that
// places the picture or the footer redraws it, and what it draws is read back from its pixels.
#include "app/MainWindow.h"
#include "settings/ConfigDialog.h"
#include "settings/DialogWidgets.h"
#include "tests/settings/DialogDriver.h"
#include "tests/support/FindWidget.h"
#include "tests/support/SolidPicture.h"
#include "tests/support/TestServices.h"

#include <QCheckBox>
#include <QEvent>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace estampor::test {
namespace {

constexpr std::time_t kMayDay = 1051779907; // 2003-05-01 09:05:07 UTC

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0; // right and bottom exclusive
    int count = 0;
    QPoint Centre() const { return {(left + right) / 2, (top + bottom) / 2}; }
};

// The pixels of the drawn page for which `wanted` holds, and the box around them.
Box Find(const QImage& page, const std::function<bool(QRgb)>& wanted) {
    Box box{page.width(), page.height(), 0, 0, 0};
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            if (wanted(page.pixel(x, y))) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
                ++box.count;
            }
        }
    }
    return box;
}

bool IsMagenta(QRgb c) {
    return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) > 200;
}
bool IsStandInGrey(QRgb c) {
    return std::abs(qRed(c) - 160) < 20 && std::abs(qGreen(c) - 160) < 20 && std::abs(qBlue(c) - 160) < 20;
}

class LayoutPictureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        platform::Services services =
            test::ServicesWithBoxes([](const platform::BoxRecord&) { return true; });
        // No print service: the dialog draws its stand-in A4 page at once.
        services.Print = test::SilentPrintService();
        services.Session.Now = [] { return kMayDay; };
        services.Session.UserName = [] { return std::string("usager1"); };
        services.Session.HostName = [] { return std::string("POSTE1"); };
        window_ = std::make_unique<MainWindow>(state_, std::move(services));
        test::FindButton(*window_, "PortraitButton")->setChecked(true);
        test::FindButton(*window_, "ToScaleButton")->setChecked(true);
        state_.Settings = {};
    }

    // Opens the configuration as its button does, runs `check` on the open dialog, cancels.
    void WithDialog(const std::function<void(ConfigDialog&)>& check) {
        bool ran = false;
        WhenModal<ConfigDialog>([&](ConfigDialog& d) {
            check(d);
            ran = true;
            d.reject();
        });
        window_->RunCommand([this] { window_->ConfigurationCommand(); });
        EXPECT_TRUE(ran);
    }

    // The page as the dialog now shows it (grabbing paints it too: that paint is not counted).
    QImage Drawn(ConfigDialog& d) {
        QImage page = d.LayoutPicture->grab().toImage();
        paints_.count = 0;
        return page;
    }

    // The page once the dialog has repainted it on screen after a change of a control: a control
    // that forgot to redraw the page fails here. The first look at a dialog follows no change:
    // its first paint may have come before the count began, so the page is taken as shown.
    QImage Redrawn(ConfigDialog& d) {
        if (watched_ != d.LayoutPicture) {
            watched_ = d.LayoutPicture;
            d.LayoutPicture->installEventFilter(&paints_);
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
            return Drawn(d);
        }
        const bool painted = QTest::qWaitFor([this] { return paints_.count > 0; });
        EXPECT_TRUE(painted) << "the page was not repainted";
        return Drawn(d);
    }

    struct PaintCounter : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                ++count;
            }
            return false;
        }
    };
    PaintCounter paints_;
    QWidget* watched_ = nullptr;

    AppState state_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(LayoutPictureTest, PictureFollowsEveryPosition) {
    state_.Image.Replace(Magenta(640, 480), ReferenceSize{1280, 1024});
    // -1 left, 0 centre, +1 right; the same down the page.
    const struct {
        int index;
        int column, row;
    } cases[] = {{0, -1, -1}, {1, -1, 0}, {2, -1, 1}, {3, 0, -1}, {4, 0, 0},
                 {5, 0, 1},   {6, 1, -1}, {7, 1, 0},  {8, 1, 1}};
    WithDialog([&](ConfigDialog& d) {
        ASSERT_TRUE(d.LayoutPicture->isVisible());
        const QImage first = Redrawn(d);
        const Box sheet = Find(first, [](QRgb c) { return c == qRgb(255, 255, 255); });
        ASSERT_GT(sheet.count, 0) << "no sheet drawn";
        // A4 upright: taller than wide.
        EXPECT_GT(sheet.bottom - sheet.top, sheet.right - sheet.left);
        for (const auto& c : cases) {
            SCOPED_TRACE("position " + std::to_string(c.index));
            QTest::mouseClick(d.C_Position_Impression->Item(c.index), Qt::LeftButton, {}, QPoint(6, 8));
            ASSERT_EQ(d.C_Position_Impression->ItemIndex(), c.index);
            const Box picture = Find(Redrawn(d), IsMagenta);
            ASSERT_GT(picture.count, 0);
            const int thirdW = (sheet.right - sheet.left) / 3;
            const int thirdH = (sheet.bottom - sheet.top) / 3;
            const int column = (picture.Centre().x() - sheet.left) / thirdW - 1;
            const int row = (picture.Centre().y() - sheet.top) / thirdH - 1;
            EXPECT_EQ(column, c.column);
            EXPECT_EQ(row, c.row);
        }
    });
}

TEST_F(LayoutPictureTest, FooterFollowsEachFooterControl) {
    state_.Image.Replace(Magenta(640, 480), ReferenceSize{1280, 1024});
    state_.Settings.Position_Impression = PrintPosition::Centre;
    state_.Settings.Legende = true;
    const auto isInk = [](QRgb c) { return qGray(c) < 200 && !IsMagenta(c); };
    WithDialog([&](ConfigDialog& d) {
        // Ink inside the sheet, away from its edge.
        const auto ink = [&](const QImage& page) {
            const Box sheet = Find(page, [](QRgb c) { return c == qRgb(255, 255, 255); });
            const QPoint corner(sheet.left + 2, sheet.top + 2);
            const QImage inside =
                page.copy(QRect(corner, QSize(sheet.right - sheet.left - 4, sheet.bottom - sheet.top - 4)));
            Box box = Find(inside, isInk);
            // Back in the page's coordinates.
            box.left += corner.x();
            box.right += corner.x();
            box.top += corner.y();
            box.bottom += corner.y();
            return box;
        };
        EXPECT_EQ(ink(Redrawn(d)).count, 0) << "no footer part chosen: nothing but the picture";

        // Each part alone puts a footer on the page; more parts make it longer.
        int widthAlone = 0;
        for (QCheckBox* part :
             {d.C_Imprime_Heure, d.C_Imprime_Date, d.C_Imprime_Usager, d.C_Imprime_Ordinateur}) {
            SCOPED_TRACE(part->text().toStdString());
            QTest::mouseClick(part, Qt::LeftButton, {}, QPoint(6, part->height() / 2));
            ASSERT_TRUE(part->isChecked());
            const Box footer = ink(Redrawn(d));
            EXPECT_GT(footer.count, 0);
            widthAlone = std::max(widthAlone, footer.right - footer.left);
            QTest::mouseClick(part, Qt::LeftButton, {}, QPoint(6, part->height() / 2));
            EXPECT_EQ(ink(Redrawn(d)).count, 0);
        }
        QTest::keyClicks(d.C_Texte_a_Imprimer, "Salle B");
        const Box text = ink(Redrawn(d));
        EXPECT_GT(text.count, 0) << "the free text alone is a footer";
        for (QCheckBox* part :
             {d.C_Imprime_Heure, d.C_Imprime_Date, d.C_Imprime_Usager, d.C_Imprime_Ordinateur}) {
            QTest::mouseClick(part, Qt::LeftButton, {}, QPoint(6, part->height() / 2));
        }
        const Box all = ink(Redrawn(d));
        EXPECT_GT(all.right - all.left, widthAlone);
        EXPECT_GT(all.right - all.left, text.right - text.left);

        // As a legend the footer sits right under the picture, from its left edge; otherwise on
        // the page's last line, in from the left edge.
        const QImage legend = Drawn(d);
        const Box picture = Find(legend, IsMagenta);
        const Box under = ink(legend);
        EXPECT_NEAR(under.left, picture.left + 2, 3);
        EXPECT_GE(under.top, picture.bottom - 1);
        EXPECT_LT(under.top, picture.bottom + 6);
        QTest::mouseClick(d.C_Legende, Qt::LeftButton, {}, QPoint(6, d.C_Legende->height() / 2));
        ASSERT_FALSE(d.C_Legende->isChecked());
        const QImage lastLine = Redrawn(d);
        const Box sheet = Find(lastLine, [](QRgb c) { return c == qRgb(255, 255, 255); });
        const Box bottom = ink(lastLine);
        EXPECT_GT(bottom.top, under.top + 20) << "moved to the foot of the page";
        EXPECT_LT(bottom.left + 2, picture.left) << "starts at the page's left, not the picture's";
        EXPECT_GT(sheet.bottom, bottom.bottom);
        EXPECT_LT(sheet.bottom - bottom.bottom, 12);
    });
}

TEST_F(LayoutPictureTest, GreyStandInWithoutPictureAndOrientationOfTheWindow) {
    ASSERT_FALSE(state_.Image.HasImage());
    test::FindButton(*window_, "LandscapeButton")->setChecked(true);
    WithDialog([&](ConfigDialog& d) {
        const QImage page = Redrawn(d);
        const Box standIn = Find(page, IsStandInGrey);
        const Box sheet = Find(page, [](QRgb c) { return c == qRgb(255, 255, 255); });
        EXPECT_EQ(Find(page, IsMagenta).count, 0);
        ASSERT_GT(standIn.count, 0);
        // Landscape: wider than tall; the whole screen at 90 % of the page's limiting side.
        EXPECT_GT(sheet.right - sheet.left, sheet.bottom - sheet.top);
        EXPECT_NEAR(static_cast<double>(standIn.bottom - standIn.top) / (sheet.bottom - sheet.top),
                    0.9 * 0.95, 0.06);
    });
    // Cancelled: the settings are as they were, the position item clicked or not.
    EXPECT_EQ(state_.Settings.Position_Impression, PrintPosition::Centre);
}

TEST_F(LayoutPictureTest, ControlsKeepTheirPlacesAndTheDialogGrows) {
    ConfigDialog d;
    EXPECT_GT(d.width(), 420);
    EXPECT_EQ(d.height(), 441);
    // The picture lies right of every designed control.
    const QWidget* const controls[] = {d.C_Imprime_Directement, d.C_Position_Impression, d.C_filtre,
                                       d.QualityGroup, d.OkButton};
    for (const QWidget* control : controls) {
        EXPECT_LE(control->geometry().right(), d.LayoutPicture->geometry().left());
    }
    EXPECT_EQ(d.C_Position_Impression->geometry(), QRect(20, 124, 345, 75));
}

} // namespace
} // namespace estampor::test
