#pragma once

#include <QPlainTextEdit>

namespace orvik {

// A plain multi-line editor that grows with its text from a least to a most number of lines and scrolls
// beyond that.
class GrowingTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    GrowingTextEdit(int minLines, int maxLines, QWidget* parent = nullptr);

    // The lines the editor is tall enough for now.
    int shownLines() const { return shownLines_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fit();

    int minLines_;
    int maxLines_;
    int shownLines_ = 0;
};

}  // namespace orvik
