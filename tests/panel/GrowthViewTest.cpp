/*
 * Checks how four needs become four tiles, each with a whole percent and a tint, and how the view
 * paints them. The static tiles function does the arithmetic without a widget; the view tests then
 * read the number labels for text, colour and font size.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <cmath>

#include "core/Color.h"
#include "panel/GrowthView.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"

using namespace orvik;

TEST(GrowthView, TilesClampTruncateAndTurnCoralBelow25) {
    struct Case {
        Needs needs;
        QList<int> percents;
        QList<GrowthView::Tint> tints;
    };
    using T = GrowthView::Tint;
    // Fractions are cut, not rounded: 24.9 gives 24 and 99.9 gives 99. Values outside 0 to 100 are
    // clamped, so 130 gives 100 and -3 gives 0, and NaN counts as 0. The third tile is coral even
    // at 80, so it can't show the threshold; 24.9 against 25.0 in the second row does.
    const Case cases[] = {
        {{80, 80, 80, 0}, {80, 80, 80, 0}, {T::krill, T::theme, T::coral, T::coral}},  // a newborn pet
        {{24.9, 25.0, 99.9, 130}, {24, 25, 99, 100}, {T::coral, T::theme, T::coral, T::theme}},
        {{-3, 50, 30, std::nan("")}, {0, 50, 30, 0}, {T::coral, T::theme, T::coral, T::coral}},
    };
    for (const Case& c : cases) {
        const QList<GrowthView::Tile> tiles = GrowthView::tiles(c.needs);
        ASSERT_EQ(tiles.size(), 4);
        QList<int> percents;
        QList<GrowthView::Tint> tints;
        for (const auto& tile : tiles) {
            percents << tile.percent;
            tints << tile.tint;
        }
        EXPECT_EQ(percents, c.percents);
        EXPECT_EQ(tints, c.tints);
    }
}

TEST(GrowthView, TilesShowEmojiLabelAndTooltip) {
    test::TempHome home;
    GrowthView view;
    view.setNeeds(Needs{80, 24.9, 60, 40});
    const QList<GrowthView::Tile> tiles = GrowthView::tiles(Needs{80, 24.9, 60, 40});
    EXPECT_EQ(tiles[0].tooltip, "饱腹：80% · 仅宠物互动影响");
    QStringList labels;
    for (const auto& tile : tiles) {
        labels << tile.emoji + tile.label;
    }
    EXPECT_EQ(labels, (QStringList{"🍖饱腹", "⚡️精力", "💗亲密", "🔗羁绊"}));
    ASSERT_EQ(view.numbers().size(), 4);
    EXPECT_EQ(view.numbers()[1]->text(), "24%");
    const Appearance appearance = Color::appearanceOf(view.palette());
    EXPECT_EQ(view.numbers()[1]->palette().color(QPalette::WindowText), Color::coral().resolve(appearance));
    EXPECT_EQ(view.numbers()[0]->palette().color(QPalette::WindowText), Color::krill().resolve(appearance));
}

TEST(GrowthView, FontsFollowTheFontScale) {
    test::TempHome home;
    // Set before the view is built, so its labels get their fonts with the scale in force.
    test::ScopedEnv scale("ORVIK_FONTSCALE", "1.4");
    GrowthView view;
    // 11 × 1.4 = 15.4 and 9 × 1.4 = 12.6, in whole pixels.
    EXPECT_EQ(view.numbers()[0]->font().pixelSize(), 15);
}
