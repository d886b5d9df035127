#pragma once

#include <QWidget>

#include "settings/FollowsPalette.h"

class QLineEdit;

namespace orvik {

// The text-field look of the voice page: a plain editor in the system font at 11 pt times the font scale, its
// text in foam, an inner margin of 7 and behind it a rounded rectangle of foam at 8 % opacity. The colours
// follow an appearance change.
class FieldBox : public FollowsPalette<QWidget> {
    Q_OBJECT
public:
    // The box takes ownership of the editor.
    explicit FieldBox(QWidget* editor, QWidget* parent = nullptr);

    QWidget* editor() const { return editor_; }

    // A one-line field in a box; `secure` hides what is typed, `monospaced` uses the fixed-width font.
    static FieldBox* lineField(const QString& placeholder, bool secure, bool monospaced = false);
    static QLineEdit* lineEdit(const FieldBox* box);

protected:
    void paintEvent(QPaintEvent* event) override;
    void applyColours() override;

private:
    QWidget* editor_ = nullptr;
};

}  // namespace orvik
