/*
 * Gives a label the colour of its tone by writing it into the label's own palette. The constructor
 * and setTone() store the tone before they call recolour(), because applyColours() picks the
 * colour from tone_.
 */
#include "settings/ToneLabel.h"

#include "core/OrvikTheme.h"
#include "ui/PanelStyle.h"

namespace orvik {

ToneLabel::ToneLabel(const QString& text, PanelStyle::TextStyle style, Tone tone, QWidget* parent)
    : FollowsPalette<QLabel>(parent), tone_(tone) {
    setTextFormat(Qt::PlainText);
    setText(text);
    PanelStyle::setScaledFont(*this, style);
    recolour();
}

void ToneLabel::setTone(Tone tone) {
    tone_ = tone;
    recolour();
}

void ToneLabel::applyColours() {
    // The inherited palette: the parent's, else the application's.
    const QPalette base = parentWidget() != nullptr ? parentWidget()->palette() : QPalette();
    QColor color;
    switch (tone_) {
        case Tone::primary:
            color = base.color(QPalette::WindowText);
            break;
        case Tone::secondary:
            color = base.color(QPalette::PlaceholderText);
            break;
        case Tone::tertiary:
            color = base.color(QPalette::PlaceholderText);
            color.setAlphaF(0.7f);
            break;
        case Tone::accent:
            color = OrvikTheme::current().color().resolve(base);
            break;
        case Tone::warning:
            color = PanelStyle::systemOrange().resolve(base);
            break;
        case Tone::error:
            color = PanelStyle::systemRed().resolve(base);
            break;
    }
    // Only the text role of the label's own palette is replaced. The colour was looked up in the
    // parent's palette because this one holds the last result: after error, a change to primary
    // would read the red back.
    QPalette own = palette();
    own.setColor(QPalette::WindowText, color);
    setPalette(own);
}

}  // namespace orvik
