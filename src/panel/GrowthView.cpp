/*
 * Turns the four needs into tile descriptions and shows them in a row of labels on a painted card.
 * tiles() works out the texts and tints without touching a widget, and present() writes them into
 * the labels the constructor made. The needs are kept, so restyle() can present them again in new
 * colours. The tile table, the values and the label lists are matched by index alone.
 */
#include "panel/GrowthView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace orvik {

namespace {

struct TileDef {
    const char* emoji;
    const char* label;
    GrowthView::Tint tint;
};

// The order is binding: tiles() pairs entry i with value i, and the constructor makes one column
// of labels for each entry. A new entry needs a value at the same place there.
constexpr TileDef kTiles[] = {
    {"🍖", "饱腹", GrowthView::Tint::krill},
    {"⚡️", "精力", GrowthView::Tint::theme},
    {"💗", "亲密", GrowthView::Tint::coral},
    {"🔗", "羁绊", GrowthView::Tint::theme},
};

// NaN is caught first because clamping would let it through, and turning it into an int is
// undefined. Otherwise 24.9 gives 24, -3 gives 0 and 130 gives 100.
int percentOf(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    return int(std::trunc(std::clamp(value, 0.0, 100.0)));
}

}  // namespace

QList<GrowthView::Tile> GrowthView::tiles(const Needs& needs) {
    const double values[] = {needs.belly, needs.energy, needs.affinity, needs.bond};
    QList<Tile> result;
    for (size_t i = 0; i < std::size(kTiles); ++i) {
        Tile tile;
        tile.emoji = QString::fromUtf8(kTiles[i].emoji);
        tile.label = QString::fromUtf8(kTiles[i].label);
        tile.percent = percentOf(values[i]);
        // The test uses the truncated number, so the colour agrees with the figure shown: 24.9
        // shows as 24 in coral, 25.0 keeps the tile's own tint.
        tile.tint = tile.percent < 25 ? Tint::coral : kTiles[i].tint;
        tile.tooltip = tile.label + QStringLiteral("：") + QString::number(tile.percent) +
                       QStringLiteral("% · 仅宠物互动影响");
        result << tile;
    }
    return result;
}

GrowthView::GrowthView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("growthView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    title_ = PanelStyle::plainLabel(this);
    title_->setText(QStringLiteral("状态"));
    column->addWidget(title_);

    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    for (size_t i = 0; i < std::size(kTiles); ++i) {
        auto* tile = new QWidget(this);
        auto* stack = new QVBoxLayout(tile);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(2);
        // The order of this list is the order from top to bottom in a tile: emoji, number, label.
        for (QList<QLabel*>* list : {&emojis_, &numbers_, &labels_}) {
            QLabel* label = PanelStyle::plainLabel(tile);
            label->setAlignment(Qt::AlignCenter);
            stack->addWidget(label);
            list->append(label);
        }
        row->addWidget(tile, 1);
        tiles_ << tile;
    }
    column->addLayout(row);
    setNeeds(needs_);
    restyle();
}

void GrowthView::setNeeds(const Needs& needs) {
    needs_ = needs;
    present(tiles(needs_));
}

void GrowthView::present(const QList<Tile>& tiles) {
    // Stops at the shorter of the two lists, so a list of another length cannot index past the
    // labels.
    for (qsizetype i = 0; i < tiles.size() && i < tiles_.size(); ++i) {
        const Tile& tile = tiles[i];
        emojis_[i]->setText(tile.emoji);
        numbers_[i]->setText(QString::number(tile.percent) + QLatin1Char('%'));
        labels_[i]->setText(tile.label);
        tiles_[i]->setToolTip(tile.tooltip);
        const Color tint = tile.tint == Tint::coral   ? Color::coral()
                           : tile.tint == Tint::krill ? Color::krill()
                                                      : PanelStyle::theme();
        PanelStyle::setTextColor(numbers_[i], PanelStyle::resolve(tint, *this));
    }
}

void GrowthView::restyle() {
    title_->setFont(PanelStyle::font(12, QFont::DemiBold));
    PanelStyle::setTextColor(title_, PanelStyle::resolve(Color::foam(), *this));
    // The colour emoji font first: some of the emoji have plain text forms in other fonts.
    QFont emoji = PanelStyle::font(14);
    // The families the panel font already had follow as fallbacks.
    emoji.setFamilies(QStringList{QStringLiteral("Noto Color Emoji")} << emoji.families() << emoji.family());
    for (qsizetype i = 0; i < tiles_.size(); ++i) {
        emojis_[i]->setFont(emoji);
        numbers_[i]->setFont(PanelStyle::font(11, QFont::Medium, true));
        labels_[i]->setFont(PanelStyle::font(9));
        PanelStyle::setTextColor(labels_[i], PanelStyle::resolve(Color::foam(), *this, 0.5));
    }
    // The number labels get their colour only in present(), so without this call they would keep
    // the old one.
    present(tiles(needs_));
    update();
}

// Draws only the card; the labels are child widgets and paint themselves on top.
void GrowthView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PanelStyle::paintCard(painter, QRectF(rect()), PanelStyle::resolve(Color::foam(), *this, 0.05));
}

}  // namespace orvik
