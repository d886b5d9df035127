/*
 * Draws settings widgets into images without showing a window and judges the result by its pixels.
 * Each test sets a palette, sizes the widget, grabs it, and then moves a child's rectangle into
 * the picture's coordinates by adding the positions of the parents in between. Colours are
 * compared by test::colorDistance against a limit, so a small difference in shade passes.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "ColorDistance.h"
#include "SettingsFixture.h"
#include "core/OrvikTheme.h"
#include "platform/Appearance.h"
#include "settings/ButtonRow.h"
#include "settings/SettingsRootView.h"
#include "settings/SwitchRow.h"
#include "ui/ToggleSwitch.h"

using namespace orvik;

namespace {

// How far the most distinct pixel of `box` in `picture` stands from its first pixel (the button's fill):
// how well its text reads.
int contrast(const QImage& picture, const QRect& box) {
    // Sampled 3 px in from the corner. The scan below also stays clear of the edges, so that a
    // border does not count as text. With a box from 0 to 29 in height, y runs from 2 to 26.
    const QColor fill = picture.pixelColor(box.left() + 3, box.top() + 3);
    int most = 0;
    for (int y = box.top() + 2; y < box.bottom() - 2; ++y) {
        for (int x = box.left() + 4; x < box.right() - 4; ++x) {
            most = std::max(most, test::colorDistance(picture.pixelColor(x, y), fill));
        }
    }
    // A box too small to scan leaves 0, which fails a minimum asked of it.
    return most;
}

class SettingsLookTest : public test::SettingsFixture {};

}  // namespace

// The disabled button goes through the same checks as the other two, so greyed text must still
// reach a distance of 70 from its fill.
TEST_F(SettingsLookTest, PageButtonsHaveSidePaddingAndStayReadableInBothAppearancesAlsoWhenDisabled) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        QPushButton* save = ButtonRow::button("save", QStringLiteral("保存"));
        QPushButton* clear = ButtonRow::button("clear", QStringLiteral("清除"), true);
        clear->setEnabled(false);
        QPushButton* rescan = ButtonRow::button("rescan", QStringLiteral("重新扫描本机（读用量）"));
        column->addWidget(ButtonRow::row({save, clear, rescan}));
        // The appearance changes after the buttons are built, as it does while the window is open.
        window.setPalette(AppearancePalette::forAppearance(appearance));
        // The grab also carries out the pending layout, so the button geometry read afterwards is
        // final. Before it, the buttons would have no settled width.
        window.resize(500, 60);
        const QImage picture = window.grab().toImage();
        for (QPushButton* b : {save, clear, rescan}) {
            const int text = QFontMetrics(b->font()).horizontalAdvance(b->text());
            // 12 px on each side: a text 28 px wide needs a button of at least 52 px.
            EXPECT_GE(b->width() - text, 2 * 12) << b->objectName().toStdString();
            // The button's geometry is relative to its parent, and one translation reaches the
            // picture only while that parent sits directly in the window.
            EXPECT_GE(contrast(picture, b->geometry().translated(b->parentWidget()->pos())), 70)
                << b->objectName().toStdString() << (appearance == Appearance::dark ? " dark" : " light");
        }
    }
}

TEST_F(SettingsLookTest, SwitchRowsAreThePanelsSwitchInTheThemeColour) {
    QWidget window;
    window.setPalette(AppearancePalette::forAppearance(Appearance::dark));
    auto* row = new SwitchRow(SettingKeys::notifications, QStringLiteral("系统通知"), QStringLiteral("说明"),
                              &window);
    row->toggle()->setChecked(true);
    window.resize(300, 60);
    // The window has no layout, so the row gets its size by hand.
    row->setGeometry(0, 0, 300, 60);
    const QImage picture = window.grab().toImage();
    const QRect track = row->toggle()->geometry().translated(row->pos());
    // Left of the knob, which sits at the trailing end when on.
    const QColor fill = picture.pixelColor(track.center().x() - 6, track.center().y());
    EXPECT_LE(test::colorDistance(fill, OrvikTheme::current().color().resolve(Appearance::dark)), 8)
        << fill.name().toStdString();
}

TEST_F(SettingsLookTest, TheSidebarShowsEachSectionsSymbolOffTheEdgeAndTheChosenOneInTheThemeColour) {
    PetStore& store = makeStore();
    SettingsRootView view(store, auth(), &recordingPet);
    view.setPalette(AppearancePalette::forAppearance(Appearance::dark));
    view.resize(760, 540);
    // Voice is the fourth section, hence row 3 in the loop below.
    view.selectSection(SettingsSectionID::voice);
    auto* sidebar = view.findChild<QListWidget*>("sidebar");
    const QImage picture = view.grab().toImage();
    const QColor theme = OrvikTheme::current().color().resolve(Appearance::dark);
    for (int row = 0; row < sidebar->count(); ++row) {
        EXPECT_FALSE(sidebar->item(row)->icon().isNull()) << row;
        // From viewport to list to view: visualItemRect answers in viewport coordinates, while the
        // picture has the view's.
        const QRect box = sidebar->visualItemRect(sidebar->item(row))
                              .translated(sidebar->viewport()->pos() + sidebar->pos());
        EXPECT_GE(box.left(), 6) << row;
        const QColor fill = picture.pixelColor(box.right() - 6, box.center().y());
        // Compares two truths, so it checks both ways: row 3 must be within 8 of the theme colour,
        // and a row other than 3 must be further off.
        EXPECT_EQ(test::colorDistance(fill, theme) <= 8, row == 3) << row << " " << fill.name().toStdString();
    }
    // Another theme colour shows at once.
    const OrvikTheme::Preset& other = OrvikTheme::presets().at(1);
    // No events are processed between this write and the palette checks, so the view has to react
    // within the write itself. `theme` still holds the colour from before.
    SettingKeys::themeColor.write(other.id);
    EXPECT_EQ(view.palette().color(QPalette::Highlight),
              OrvikTheme::current().color().resolve(Appearance::dark));
    EXPECT_NE(view.palette().color(QPalette::Highlight), theme);

    view.selectSection(SettingsSectionID::agents);
    auto* rescan = view.findChild<QPushButton*>("rescan");
    ASSERT_NE(rescan, nullptr);
    EXPECT_FALSE(rescan->icon().isNull());
}
