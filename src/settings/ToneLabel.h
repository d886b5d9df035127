#pragma once

#include <QLabel>

#include "settings/FollowsPalette.h"
#include "ui/PanelStyle.h"

namespace orvik {

// A plain-text label of the settings pages in one of the colours the pages use. The colour is taken from the
// palette the label inherits each time that palette changes, so an appearance change while the window is open
// recolours it.
class ToneLabel : public FollowsPalette<QLabel> {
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

    ToneLabel(const QString& text, PanelStyle::TextStyle style, Tone tone, QWidget* parent = nullptr);

    Tone tone() const { return tone_; }
    void setTone(Tone tone);

protected:
    void applyColours() override;

private:
    Tone tone_;
};

}  // namespace orvik
