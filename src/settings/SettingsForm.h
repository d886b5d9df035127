#pragma once

#include <QScrollArea>
#include <QString>

class QVBoxLayout;

namespace orvik {

class FormSection;

// A page of the settings window's detail pane: a scrolling column of grouped form sections. Each section of
// the sidebar has a page class of its own derived from this one.
class SettingsForm : public QScrollArea {
    Q_OBJECT
public:
    explicit SettingsForm(QWidget* parent = nullptr);

    // Appends a new section with this header and footer (either may be empty) and returns it.
    FormSection* addSection(const QString& header, const QString& footer = {});
    // Appends a section built elsewhere; the form takes ownership.
    void addSection(FormSection* section);

private:
    QVBoxLayout* column_ = nullptr;
};

}  // namespace orvik
