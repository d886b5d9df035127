#pragma once

#include <QLabel>
#include <QString>

namespace orvik {

// A label for text from outside that may run long: plain text, wrapped at words or, for a word wider than
// the label, anywhere, and at most `maxLines` lines, the last one cut with "…" when the text goes on. Its
// height follows its width.
class ClampedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClampedLabel(int maxLines, QWidget* parent = nullptr);

    // The whole text; what shows is the part that fits.
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    int maxLines() const { return maxLines_; }
    void setMaxLines(int lines);

    // The lines of `text` as they show at `width` in `font`, joined by line feeds: at most `maxLines`, the
    // last ending in "…" when text was left out.
    static QString clamp(const QString& text, const QFont& font, int width, int maxLines);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refit();

    QString full_;
    int maxLines_;
};

}  // namespace orvik
