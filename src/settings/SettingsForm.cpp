#include "settings/SettingsForm.h"

#include <QVBoxLayout>

#include "settings/FormSection.h"

namespace orvik {

SettingsForm::SettingsForm(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("formContent"));
    column_ = new QVBoxLayout(content);
    // The pane's own padding of 4 at the top comes on top of the form's margin.
    column_->setContentsMargins(20, 4 + 14, 20, 20);
    column_->setSpacing(20);
    column_->addStretch(1);
    setWidget(content);
}

FormSection* SettingsForm::addSection(const QString& header, const QString& footer) {
    auto* section = new FormSection(header, footer);
    addSection(section);
    return section;
}

void SettingsForm::addSection(FormSection* section) {
    // Before the closing stretch.
    column_->insertWidget(column_->count() - 1, section);
}

}  // namespace orvik
