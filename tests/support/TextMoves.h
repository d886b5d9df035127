#pragma once

#include <QString>

namespace orvik::test {

// How often a growing text's characters moved to a new place, seen after each piece: a text added to in place
// moves only when its room runs out, a handful of times for a long reply; one rebuilt, or copied because
// someone else holds it too, moves on every piece, which costs work that grows with its length.
class TextMoves {
public:
    void see(const QString& text) {
        if (text.constData() != last_) {
            last_ = text.constData();
            ++moves_;
        }
    }
    int count() const { return moves_; }

private:
    const QChar* last_ = nullptr;
    int moves_ = 0;
};

}  // namespace orvik::test
