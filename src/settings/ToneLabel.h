#pragma once

#include <QLabel>

#include "settings/SettingsStyle.h"

namespace orvik {

// A plain-text label of the settings pages in one of the colours the pages use. The colour is taken from the
// palette the label inherits each time that palette changes, so an appearance change while the window is open
// recolours it.
class ToneLabel : public QLabel {
    Q_OBJECT
public:
    enum class Tone {
        primary,    // the window's text colour
        secondary,  // dimmed text
        tertiary,   // dimmer still: paths and other details
        accent,     // the theme colour the user chose
        warning,    // orange
        error,      // red: a failure the user should read
    };

    ToneLabel(const QString& text, SettingsStyle::TextStyle style, Tone tone, QWidget* parent = nullptr);

    Tone tone() const { return tone_; }
    void setTone(Tone tone);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyTone();

    Tone tone_;
    bool applying_ = false;
};

}  // namespace orvik
