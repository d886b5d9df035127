#pragma once

#include <QEvent>

namespace orvik {

// A widget that sets colours of its own from the palette it inherits: it sets them again whenever that
// palette may have changed (an appearance change, a new parent) and when it is enabled or disabled, so it
// follows an appearance change while its window is open; a new font redraws what is drawn at its size too.
// Setting its own palette inside applyColours() starts no second round.
template <typename Base>
class FollowsPalette : public Base {
public:
    using Base::Base;

protected:
    // Sets the widget's own colours from the inherited palette.
    virtual void applyColours() = 0;

    void recolour() {
        if (applying_) {
            return;
        }
        applying_ = true;
        applyColours();
        applying_ = false;
    }

    void changeEvent(QEvent* event) override {
        Base::changeEvent(event);
        switch (event->type()) {
            case QEvent::PaletteChange:
            case QEvent::ParentChange:
            case QEvent::EnabledChange:
            case QEvent::FontChange:  // symbols are drawn at the font's size
                recolour();
                break;
            default:
                break;
        }
    }

private:
    bool applying_ = false;
};

}  // namespace orvik
