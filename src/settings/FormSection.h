#pragma once

#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace orvik {

class ToneLabel;

// One section of a grouped settings form: a header above, its rows in a rounded group, an optional footer in
// small dimmed text below. A section without rows shows only its header and footer.
class FormSection : public QWidget {
    Q_OBJECT
public:
    // An empty header or footer is left out.
    explicit FormSection(const QString& header, const QString& footer = {}, QWidget* parent = nullptr);

    // Adds a row to the group; the section takes ownership.
    void addRow(QWidget* row);
    // Adds a row with `title` on the leading side and `value` at the trailing side; returns the row.
    QWidget* addLabeledRow(const QString& title, QWidget* value);
    // Shows or hides a row added earlier (the widget given to addRow, or the one addLabeledRow returned).
    static void setRowVisible(QWidget* row, bool visible);

    void setFooter(const QString& footer);
    QString header() const;
    QString footer() const;

private:
    ToneLabel* header_ = nullptr;
    ToneLabel* footer_ = nullptr;
    QWidget* group_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
};

}  // namespace orvik
