/*
 * Wraps an editor widget in a painted rounded box. The constructor strips the editor's own frame
 * and background, so that what paintEvent() draws behind it is the only box seen, and
 * applyColours() gives the editor a palette to match. lineField() builds the usual one-line case
 * and lineEdit() gets the inner field back out.
 */
#include "settings/FieldBox.h"

#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/PanelStyle.h"

namespace orvik {

namespace {

constexpr int kMargin = 7;
constexpr double kRadius = 8;
constexpr double kFillOpacity = 0.08;
constexpr double kPoints = 11;

}  // namespace

FieldBox::FieldBox(QWidget* editor, QWidget* parent) : FollowsPalette<QWidget>(parent), editor_(editor) {
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    frame->setSpacing(0);
    frame->addWidget(editor);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        line->setFrame(false);
    }
    if (auto* area = qobject_cast<QAbstractScrollArea*>(editor)) {
        area->setFrameShape(QFrame::NoFrame);
        // A scroll area shows its content in a separate viewport, which would otherwise fill over
        // the painted box.
        area->viewport()->setAutoFillBackground(false);
    }
    editor->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Gives the editor its first colours, without waiting for a palette change; applyColours()
    // needs editor_ to be set by now.
    recolour();
}

FieldBox* FieldBox::lineField(const QString& placeholder, bool secure, bool monospaced) {
    auto* edit = new QLineEdit;
    edit->setPlaceholderText(placeholder);
    PanelStyle::setScaledFont(*edit, kPoints, QFont::Normal, monospaced);
    if (secure) {
        // Hidden as typed; the toolkit also refuses to copy or drag a password field's text.
        edit->setEchoMode(QLineEdit::Password);
    }
    return new FieldBox(edit);
}

// Gives null for a null box and for a box around another kind of editor, so callers must check the
// result.
QLineEdit* FieldBox::lineEdit(const FieldBox* box) {
    return box != nullptr ? qobject_cast<QLineEdit*>(box->editor()) : nullptr;
}

void FieldBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    painter.fillPath(shape, PanelStyle::resolve(Color::foam(), *this, kFillOpacity));
}

void FieldBox::applyColours() {
    QPalette own;
    own.setColor(QPalette::Text, PanelStyle::resolve(Color::foam(), *this));
    // Lets the box painted by the parent show through the editor.
    own.setColor(QPalette::Base, Qt::transparent);
    editor_->setPalette(own);
}

}  // namespace orvik
