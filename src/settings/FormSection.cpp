/*
 * Lays out a titled group of form rows as a column of header, row group and footer. addRow() wraps
 * each widget in a cell inside the group, and addLabeledRow() builds a title and value line and
 * hands it to addRow(). RowGroup paints the background and derives its hairlines from the cells'
 * positions in the layout, so the rows draw no separators themselves.
 */
#include "settings/FormSection.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "settings/ToneLabel.h"

namespace orvik {

namespace {

constexpr int kSectionRadius = 8;
constexpr int kRowPadding = 10;

// The rounded group behind the rows, with a hairline between two rows; drawn from the current palette, so it
// follows an appearance change.
class RowGroup : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The inset of half a pixel keeps the outline, 1 wide and centred on the path, inside the
        // widget instead of cut off at its edge.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kSectionRadius, kSectionRadius);
        painter.fillPath(shape, palette().color(QPalette::Base));
        QColor line = palette().color(QPalette::PlaceholderText);
        line.setAlphaF(0.3f);
        painter.setPen(QPen(line, 1));
        painter.drawPath(shape);
        const QLayout* rows = layout();
        // Starts at the second cell because the line belongs above a row: three visible rows get
        // two lines, above the second and the third. A hidden cell is skipped along with its line.
        for (int i = 1; rows != nullptr && i < rows->count(); ++i) {
            const QWidget* row = rows->itemAt(i)->widget();
            if (row != nullptr && row->isVisible()) {
                const int y = row->geometry().top();
                // A cell whose top is at 40 gets its line at 39.5, which fills the pixel row from
                // 39 to 40 just above it.
                painter.drawLine(QPointF(kRowPadding, y - 0.5), QPointF(width() - kRowPadding, y - 0.5));
            }
        }
    }
};

}  // namespace

FormSection::FormSection(const QString& header, const QString& footer, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    header_ = new ToneLabel(header, PanelStyle::TextStyle::header, ToneLabel::Tone::secondary, this);
    header_->setObjectName(QStringLiteral("sectionHeader"));
    header_->setContentsMargins(kRowPadding, 0, kRowPadding, 0);
    header_->setVisible(!header.isEmpty());
    column->addWidget(header_);

    group_ = new RowGroup(this);
    group_->setObjectName(QStringLiteral("sectionRows"));
    rows_ = new QVBoxLayout(group_);
    rows_->setContentsMargins(0, 2, 0, 2);
    rows_->setSpacing(0);
    // Stays hidden until addRow() shows it, so a section without rows has no empty box between
    // header and footer.
    group_->setVisible(false);
    column->addWidget(group_);

    footer_ = new ToneLabel(footer, PanelStyle::TextStyle::footer, ToneLabel::Tone::secondary, this);
    footer_->setObjectName(QStringLiteral("sectionFooter"));
    footer_->setWordWrap(true);
    footer_->setContentsMargins(kRowPadding, 0, kRowPadding, 0);
    footer_->setVisible(!footer.isEmpty());
    column->addWidget(footer_);
}

void FormSection::addRow(QWidget* row) {
    // Each row sits in a padded cell of its own, so any widget can be a row.
    auto* cell = new QWidget(group_);
    auto* padding = new QHBoxLayout(cell);
    // With a padding of 10 this leaves 10 at the sides and 8 above and below.
    padding->setContentsMargins(kRowPadding, kRowPadding - 2, kRowPadding, kRowPadding - 2);
    padding->addWidget(row);
    rows_->addWidget(cell);
    group_->setVisible(true);
}

QWidget* FormSection::addLabeledRow(const QString& title, QWidget* value) {
    // Made without a parent; the cell's layout in addRow() adopts it, and the row in turn adopts
    // the value.
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto* label = new ToneLabel(title, PanelStyle::TextStyle::body, ToneLabel::Tone::primary, row);
    label->setObjectName(QStringLiteral("rowTitle"));
    line->addWidget(label, 0, Qt::AlignLeft | Qt::AlignVCenter);
    // The stretch takes up the spare width and so pushes the title and the value to opposite ends.
    line->addStretch(1);
    line->addWidget(value, 0, Qt::AlignRight | Qt::AlignVCenter);
    addRow(row);
    return row;
}

// Finds the cell as the row's parent, so the widget must be one that was added as a row and still
// sits in its cell; for another widget this would show or hide whatever contains it. A null or
// parentless widget is ignored.
void FormSection::setRowVisible(QWidget* row, bool visible) {
    // The row's padded cell goes with it, so no empty gap or hairline stays behind.
    if (row != nullptr && row->parentWidget() != nullptr) {
        row->parentWidget()->setVisible(visible);
    }
}

void FormSection::setFooter(const QString& footer) {
    footer_->setText(footer);
    // Follows the text both ways: an empty footer gives up its space, and a later one brings the
    // label back.
    footer_->setVisible(!footer.isEmpty());
}

QString FormSection::header() const {
    return header_->text();
}

QString FormSection::footer() const {
    return footer_->text();
}

}  // namespace orvik
