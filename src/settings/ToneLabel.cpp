#include "settings/ToneLabel.h"

#include <QEvent>

#include "core/Color.h"
#include "core/OrvikTheme.h"

namespace orvik {

ToneLabel::ToneLabel(const QString& text, SettingsStyle::TextStyle style, Tone tone, QWidget* parent)
    : QLabel(parent), tone_(tone) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(SettingsStyle::font(style));
    applyTone();
}

void ToneLabel::setTone(Tone tone) {
    tone_ = tone;
    applyTone();
}

void ToneLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) {
        applyTone();
    }
}

void ToneLabel::applyTone() {
    if (applying_) {
        return;
    }
    applying_ = true;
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
            color = Color::adaptive(Rgb{1.0, 0.584, 0.0}, Rgb{1.0, 0.624, 0.039}).resolve(base);
            break;
        case Tone::error:
            color = Color::adaptive(Rgb{1.0, 0.231, 0.188}, Rgb{1.0, 0.271, 0.227}).resolve(base);
            break;
    }
    QPalette own = palette();
    own.setColor(QPalette::WindowText, color);
    setPalette(own);
    applying_ = false;
}

}  // namespace orvik
