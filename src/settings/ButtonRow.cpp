#include "settings/ButtonRow.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "settings/FollowsPalette.h"
#include "ui/PanelStyle.h"

namespace orvik::ButtonRow {

namespace {

// A page button in the look the panel's cards use. Its style sheet keeps palette changes from reaching it,
// so the row that holds it draws it again for the appearance in force.
class PageButton : public QPushButton {
public:
    PageButton(const QString& text, bool destructive, const QString& symbol)
        : QPushButton(text),
          look_(destructive ? PanelStyle::ButtonLook::destructive : PanelStyle::ButtonLook::bordered),
          symbol_(symbol) {
        setAutoDefault(false);
        restyle();
    }

    void restyle() {
        PanelStyle::styleButton(this, *this, look_, PanelStyle::ButtonSize::regular);
        if (symbol_.isEmpty()) {
            return;
        }
        const Color& ink =
            look_ == PanelStyle::ButtonLook::destructive ? PanelStyle::systemRed() : Color::foam();
        const QPixmap picture = PanelStyle::symbol(
            symbol_, PanelStyle::resolve(ink, *this, isEnabled() ? 0.9 : 0.45), font(), *this);
        setIcon(QIcon(picture));
        setIconSize(picture.deviceIndependentSize().toSize());
    }

protected:
    void changeEvent(QEvent* event) override {
        QPushButton::changeEvent(event);
        const bool redraw = event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange;
        if (redraw && !symbol_.isEmpty()) {
            restyle();
        }
    }

private:
    PanelStyle::ButtonLook look_;
    QString symbol_;
};

// The row that holds page buttons and draws them again whenever its palette may have changed.
class Line : public FollowsPalette<QWidget> {
public:
    // After the buttons are in.
    void restyle() { recolour(); }

protected:
    void applyColours() override {
        for (QPushButton* b : findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
            if (auto* page = dynamic_cast<PageButton*>(b)) {
                page->restyle();
            }
        }
    }
};

}  // namespace

QPushButton* button(const char* name, const QString& text, bool destructive, const QString& symbol) {
    auto* b = new PageButton(text, destructive, symbol);
    b->setObjectName(QLatin1String(name));
    return b;
}

QWidget* row(std::initializer_list<QPushButton*> buttons) {
    auto* row = new Line;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    for (QPushButton* b : buttons) {
        line->addWidget(b, 0, Qt::AlignVCenter);
    }
    line->addStretch(1);
    row->restyle();
    return row;
}

}  // namespace orvik::ButtonRow
