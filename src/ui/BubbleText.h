#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "core/ShownText.h"

class QTextLayout;

namespace orvik {

// The text of a chat bubble: plain, wrapped at words or anywhere, selectable with the mouse (Ctrl+A, Ctrl+C
// and a context menu copy it). A reply streams in a few characters at a time, so text that only grew at its
// end is laid out again from the start of its last line only: the lines above it cannot change.
class BubbleText : public QWidget {
    Q_OBJECT
public:
    // The most characters a bubble or card lays out (see ShownText).
    static constexpr qsizetype kShownChars = ShownText::kShownChars;
    // What a bubble shows of a text (ShownText::part).
    static QString shownPart(const QString& text) { return ShownText::part(text); }

    explicit BubbleText(QWidget* parent = nullptr);
    ~BubbleText() override;

    const QString& text() const { return text_; }
    void setText(const QString& text);
    // The text grew by `piece` at its end: only its last line is laid out again.
    void appendText(const QString& piece);
    void setTextFont(const QFont& font);
    const QFont& textFont() const { return font_; }
    void setColor(const QColor& color);
    // The bubble's colour behind the text, opaque: the text paints it itself, so a growing last line repaints
    // nothing else.
    void setBackground(const QColor& color);
    // The width beyond which the text wraps.
    void setWrapWidth(int width);

    // The text's width when laid out within the wrap width: its own width on one line, else the wrap width.
    int naturalWidth();
    int heightFor(int width);
    QString selectedText() const;
    void selectAll();

    // How many characters were laid out since the widget was made (for the streaming benchmark and tests).
    qint64 laidOutCharacters() const { return laidOut_; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // A run of lines laid out together. Every chunk but the last is frozen: it shows its first `lines` lines.
    struct Chunk {
        int start = 0;  // where its text begins in text_
        std::unique_ptr<QTextLayout> layout;
        int lines = 0;
        double top = 0;
        double height = 0;
    };

    // Lays the whole text out for `width`.
    void layoutAll(int width) const;
    // Lays it out for `width` unless what is laid out already looks the same there.
    void ensureLaidOut(int width) const;
    // Lays the last chunk out again (the text grew at its end) and freezes all its lines but the last.
    void layoutTail() const;
    void layoutChunk(Chunk& chunk) const;
    void freezeTail() const;
    double totalHeight() const;
    int cursorAt(const QPointF& point) const;
    void copySelection() const;

    QString text_;
    QFont font_;
    QColor color_;
    QColor background_;
    int wrapWidth_ = 218;
    mutable int laidWidth_ = -1;
    mutable std::vector<Chunk> chunks_;
    mutable qint64 laidOut_ = 0;
    int anchor_ = -1;
    int cursor_ = -1;
};

}  // namespace orvik
