#include "settings/ButtonRow.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "settings/SettingsStyle.h"

namespace orvik::ButtonRow {

QPushButton* button(const char* name, const QString& text, bool destructive) {
    auto* b = new QPushButton(text);
    b->setObjectName(QLatin1String(name));
    b->setFont(SettingsStyle::font(SettingsStyle::TextStyle::body));
    if (destructive) {
        SettingsStyle::markDestructive(b);
    }
    return b;
}

QWidget* row(std::initializer_list<QPushButton*> buttons) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    for (QPushButton* b : buttons) {
        line->addWidget(b, 0, Qt::AlignVCenter);
    }
    line->addStretch(1);
    return row;
}

}  // namespace orvik::ButtonRow
