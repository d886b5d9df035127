#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTest>

#include "ui/BubbleText.h"

using namespace orvik;

namespace {

QString reply() {
    QString text;
    const char* pieces[] = {
        "嗯", "，", "这段", "代码", "看起来", " ok ", "wordthatislongerthanawholelineofthebubble",
        "\n", "好"};
    for (int i = 0; i < 300; ++i) {
        text += QString::fromUtf8(pieces[i % std::size(pieces)]);
    }
    return text;
}

void prepare(BubbleText& view) {
    QFont font = QApplication::font();
    font.setPixelSize(13);
    view.setTextFont(font);
    view.setColor(Qt::black);
    view.setBackground(Qt::white);
    view.setWrapWidth(218);
}

}  // namespace

// A reply that streams in piece by piece looks exactly like the same text set at once, while only its last
// lines are laid out again on each piece.
TEST(BubbleText, GrowingTextLooksTheSameAsTheWholeText) {
    const QString text = reply();
    BubbleText whole;
    prepare(whole);
    whole.setText(text);
    whole.resize(218, whole.heightFor(218));

    BubbleText streamed;
    prepare(streamed);
    streamed.resize(218, 20);
    qsizetype shown = 0;
    while (shown < text.size()) {
        shown = std::min(text.size(), shown + 3);
        streamed.setText(text.left(shown));
        streamed.resize(218, streamed.heightFor(218));
    }
    ASSERT_EQ(streamed.height(), whole.height());
    EXPECT_EQ(streamed.grab().toImage(), whole.grab().toImage());
    // Laying everything out again on every piece would cost about n² / 6 characters.
    const qint64 full = text.size() * text.size() / 6;
    EXPECT_LT(streamed.laidOutCharacters(), full / 10) << streamed.laidOutCharacters() << " of " << full;
}

TEST(BubbleText, ShortTextIsAsWideAsItselfAndLongTextWraps) {
    BubbleText view;
    prepare(view);
    view.setText("hi");
    EXPECT_GT(view.naturalWidth(), 0);
    EXPECT_LT(view.naturalWidth(), 40);
    const int oneLine = view.heightFor(view.naturalWidth());
    view.setText(QString("x").repeated(200));
    EXPECT_EQ(view.naturalWidth(), 218);
    EXPECT_GT(view.heightFor(218), 3 * oneLine);
    // A text that changes other than at its end is laid out anew.
    view.setText("yo");
    EXPECT_EQ(view.heightFor(view.naturalWidth()), oneLine);
}

TEST(BubbleText, DragSelectsAndCopies) {
    BubbleText view;
    prepare(view);
    view.setText("hello world");
    view.resize(218, view.heightFor(218));
    view.show();
    const int y = view.height() / 2;
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(0, y));
    QMouseEvent move(QEvent::MouseMove, QPointF(view.width() - 1, y),
                     view.mapToGlobal(QPointF(view.width() - 1, y)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(view.width() - 1, y));
    EXPECT_EQ(view.selectedText(), "hello world");

    QApplication::clipboard()->clear();
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "hello world");

    // A new text drops the selection.
    view.setText("hello world!");
    EXPECT_TRUE(view.selectedText().isEmpty());
    QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(5, y));
    EXPECT_EQ(view.selectedText(), "hello world!");
}
