#pragma once

#include <QLabel>

#include "core/Color.h"
#include "settings/FollowsPalette.h"

namespace orvik {

// A colour of the voice and appearance pages: one of the theme's named colours, the theme preset in force or
// the toolkit's red, at an opacity.
struct Ink {
    enum class Source { foam, krill, theme, red };
    Source source = Source::foam;
    double opacity = 1.0;

    static Ink foam(double opacity) { return {Source::foam, opacity}; }
    static Ink krill(double opacity) { return {Source::krill, opacity}; }
    static Ink theme(double opacity = 1.0) { return {Source::theme, opacity}; }
    static Ink red() { return {Source::red, 1.0}; }

    // The colour itself; the theme's is the preset in force at the call.
    Color color() const;
    // As the widget's window shows it.
    QColor resolve(const QWidget& widget) const;
    bool operator==(const Ink&) const = default;
};

// A plain-text label in the system font at `points` times the font scale, drawn in an ink that is resolved
// again whenever the inherited palette changes, so an appearance change recolours it.
class InkLabel : public FollowsPalette<QLabel> {
    Q_OBJECT
public:
    InkLabel(const QString& text, double points, Ink ink, QWidget* parent = nullptr);

    const Ink& ink() const { return ink_; }
    void setInk(Ink ink);
    // Long texts break onto several lines and take the offered width.
    void setWrapping();
    // The colour the text is drawn in now.
    QColor textColor() const;

protected:
    void applyColours() override;

private:
    Ink ink_;
};

}  // namespace orvik
