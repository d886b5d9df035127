#pragma once

#include <QPushButton>
#include <optional>

#include "settings/FollowsPalette.h"
#include "settings/InkLabel.h"

namespace orvik {

// A small bordered button of the voice page: a text with a leading symbol, in the system font at 12 pt times
// the font scale. A tint colours the text and the symbol; the colours follow an appearance change. A wide
// button stretches to the width it is offered, so two wide buttons share a row equally.
class SymbolButton : public FollowsPalette<QPushButton> {
    Q_OBJECT
public:
    SymbolButton(const QString& text, const QString& symbol, QWidget* parent = nullptr);

    // A label that stretches to an unbounded width.
    void setWide(bool wide);
    // None: the toolkit's button text colour.
    void setTint(std::optional<Ink> tint);
    const std::optional<Ink>& tint() const { return tint_; }
    // A button that deletes something: red.
    void setDestructive();
    void setSymbol(const QString& symbol);
    const QString& symbol() const { return symbol_; }

protected:
    void applyColours() override;

private:
    QString symbol_;
    std::optional<Ink> tint_;
};

}  // namespace orvik
