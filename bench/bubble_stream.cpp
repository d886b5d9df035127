// A reply streamed into the desktop pet's speech bubble: the main thread's CPU per token as the reply grows.
// The bubble is shown offscreen at its full width; each token sets the whole reply so far and the bubble is
// measured and painted, as the desktop pet does for every token that arrives.
// Goal: the cost per token stays flat however long the reply grows. A file name as argument saves the last
// picture of the bubble.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>

#include "CpuTime.h"
#include "desktop/DesktopPetView.h"

using namespace orvik;

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SpeechBubbleView bubble;
    const int width = int(SpeechBubbleView::kMaxWidth) + 4;
    QImage canvas(width, 200, QImage::Format_ARGB32_Premultiplied);
    QString reply;
    std::printf("bubble_stream: tokens of 3 characters, each laid out and painted\n");
    int streamed = 0;
    for (const int upTo : {500, 2000, 5000, 20000}) {
        const double start = cpuSeconds();
        const qint64 laidBefore = bubble.laidOutCharacters();
        const int tokens = upTo - streamed;
        for (; streamed < upTo; ++streamed) {
            reply += QStringLiteral("喵呜 ");
            bubble.setText(reply);
            bubble.resize(width, bubble.heightForWidth(width));
            bubble.render(&canvas);
        }
        const double cpu = cpuSeconds() - start;
        std::printf("  tokens %5d..%5d: %.3f ms CPU per token, %lld characters laid out\n", upTo - tokens,
                    upTo, cpu * 1000.0 / tokens,
                    static_cast<long long>(bubble.laidOutCharacters() - laidBefore));
    }
    if (argc > 1) {
        canvas.fill(Qt::transparent);
        bubble.render(&canvas);
        canvas.save(QString::fromLocal8Bit(argv[1]));  // the last picture, to look at
    }
    return 0;
}
