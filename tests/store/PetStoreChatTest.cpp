/*
 * Runs whole chat turns of a PetStore against a fake cloud and checks what each leaves behind:
 * message rows, the reply in the bubble, chat health, care values, speech and the requests sent. A
 * turn streams its answer from /api/chat, grows the pet's row and the bubble piece by piece, and
 * closes with a sync after thinking has ended. The fixture's chat() waits for that sync, so tests
 * that must act in mid-turn call send() and spin the event loop themselves. Later tests cover the
 * persona sent along, line packs and hook uploads.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <numeric>

#include "cloud/OrvikAPI.h"
#include "companion/LinePack.h"
#include "companion/MemoryStore.h"
#include "companion/Personas.h"
#include "companion/PetCare.h"
#include "core/KeychainSecret.h"
#include "store/PetStore.h"
#include "support/Await.h"
#include "support/FakeCloud.h"
#include "support/FakeDashScope.h"
#include "support/RecordingSystemVoice.h"
#include "support/ScopedEnv.h"
#include "support/StoreFixture.h"
#include "support/TestHttp.h"
#include "support/TextMoves.h"

using namespace orvik;
using namespace orvik::test;

namespace {

using Reply = FakeHttpServer::Reply;

// Compact JSON holds no line breaks, so an object fits on the single "data:" line of a stream
// event.
QByteArray event(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A store against the fake cloud with an in-memory keychain and no DashScope key. The pet has been tapped
// once, so a first chat reaches no milestone.
class ChatTurnTest : public StoreFixture {
protected:
    ChatTurnTest() { PetCare::recordPet(); }
    // The store goes first, so that it is no longer there to react to the logout.
    ~ChatTurnTest() override {
        store.reset();
        auth().logout();
    }

    PetStore& makeStore() { return makeSyncedStore(); }
    // Signed in, with the fake cloud's sign-in server as the one that refreshes tokens.
    void signIn() {
        // The issuer has to be in the bootstrap before the refresh fetches it. From then on token
        // refreshes reach the fake cloud and show up in paths() as /oauth/token.
        cloud.bootstrap = QJsonObject{{"auth", QJsonObject{{"issuer", cloud.issuer()}}}};
        await(cloudConfig.refresh(cloud.base(), test::http().general));
        signInWith({{"sub", "user-1"}});
    }

    // Sends the text and runs the event loop until the turn has ended with its final sync; the number of
    // syncs the cloud saw between the chat request and the moment the pet stopped thinking lands in
    // `syncsWhileThinking`.
    bool chat(const QString& text) {
        // -1 means the turn is still running. The end of thinking sets it to 0, and from then on
        // each write of the connected flag adds one, so a sync made inside the turn is not taken
        // for the final one.
        int loadsAfter = -1;
        const int syncsBefore = cloud.count("/api/sync");
        const auto stopped = QObject::connect(&store->chat(), &ChatState::thinkingChanged, [&] {
            if (!store->chat().thinking()) {
                loadsAfter = 0;
                syncsWhileThinking = cloud.count("/api/sync") - syncsBefore;
            }
        });
        // Works as a sign of a finished sync because account state announces a write even when the
        // value is equal: a store that was connected and still is fires this all the same.
        const auto loaded = QObject::connect(&store->account(), &AccountState::connectedChanged, [&] {
            if (loadsAfter >= 0) {
                ++loadsAfter;
            }
        });
        const bool sent = store->send(text);
        // A refused send starts no turn, so there is nothing to wait for and the result is
        // returned at once.
        EXPECT_TRUE(!sent || spinUntil([&] { return loadsAfter >= 1; })) << "the turn did not end";
        // Both lambdas refer to locals of this call and would be left dangling if they stayed
        // connected after it returns.
        QObject::disconnect(stopped);
        QObject::disconnect(loaded);
        return sent;
    }
    QStringList texts() const {
        QStringList out;
        for (const ChatMessage& m : store->chat().messages()) {
            out << m.text;
        }
        return out;
    }
    // Request paths in the order they arrived. Tests clear the request list just before the turn,
    // so that the store's start-up traffic is not part of the comparison.
    QStringList paths() {
        QStringList out;
        for (const auto& r : cloud.server().requests()) {
            out << r.path;
        }
        return out;
    }

    ScopedEnv noKey{"DASHSCOPE_API_KEY", std::nullopt};
    RecordingSystemVoice voice;
    int syncsWhileThinking = 0;
};

}  // namespace

TEST_F(ChatTurnTest, AnAnswerStreamsIntoItsMessageAndIsBooked) {
    PetStore& s = makeStore();
    const Needs before = s.companion().needs();
    QList<qint64> quotas;
    QObject::connect(&s.account(), &AccountState::quotaChanged,
                     [&] { quotas << s.account().quota().conversationsRemaining; });

    // Text that is blank after trimming is refused before a row is added.
    EXPECT_FALSE(chat(" \n\t "));
    EXPECT_TRUE(s.chat().messages().isEmpty());

    cloud.chatPieces = {"你", "好"};
    ASSERT_TRUE(s.send("  在吗？ \n"));
    EXPECT_TRUE(s.chat().thinking());
    EXPECT_EQ(s.chat().chatHealth(), ChatHealth::sending);
    EXPECT_FALSE(s.send("插一句")) << "one turn at a time";
    ASSERT_TRUE(spinUntil([&] { return !s.chat().thinking(); }));
    // Two quota writes are awaited because the second one comes from the final sync, after
    // thinking has already ended.
    ASSERT_TRUE(spinUntil([&] { return s.chat().chatHealth() == ChatHealth::ready && quotas.size() >= 2; }));

    EXPECT_EQ(texts(), QStringList({"在吗？", "你好"}));
    EXPECT_EQ(s.chat().messages()[0].role, ChatMessage::Role::user);
    EXPECT_EQ(s.chat().messages()[1].role, ChatMessage::Role::pet);
    EXPECT_EQ(s.companion().reply(), "你好");
    const QJsonObject body = cloud.lastBody("/api/chat");
    EXPECT_EQ(body.value("message"), "在吗？");
    EXPECT_EQ(body.value("species"), "orvik");
    EXPECT_EQ(body.value("name"), s.companion().persona().name);
    EXPECT_EQ(body.value("mood"), s.companion().mood());
    // The stream's quota first, then the final sync's.
    EXPECT_EQ(quotas, QList<qint64>({8, 9}));
    // One answered turn is worth 2 affinity and 1 bond; the blank and the refused message above
    // must add nothing.
    EXPECT_EQ(s.companion().needs().affinity, before.affinity + 2);
    EXPECT_EQ(s.companion().needs().bond, before.bond + 1);
    // Spoken once the speaker's keychain look-up came back.
    EXPECT_TRUE(spinUntil([&] { return voice.texts() == QStringList{"你好"}; }))
        << voice.texts().join('|').toStdString();
}

TEST_F(ChatTurnTest, AnExpiredSessionIsRecoveredTwice) {
    signIn();
    PetStore& s = makeStore();
    // Two refusals use up both tries of the first attempt, which forces the token refresh. The
    // third chat request is the one that gets an answer.
    cloud.refuseNext("/api/chat", 401, {{"error", "invalid token"}}, 2);
    cloud.server().clearRequests();
    QStringList replies;
    QObject::connect(&s.companion(), &CompanionState::replyChanged,
                     [&] { replies << s.companion().reply(); });

    ASSERT_TRUE(chat("在吗"));

    // Within the first attempt a new session and the message again; then a forced token refresh, the partial
    // answer cleared and a second attempt with a new session.
    EXPECT_EQ(paths().join(' '), "/api/chat /api/sync /api/chat /oauth/token /api/sync /api/chat /api/sync");
    // Just the first four values are compared: two empty replies, then the answer growing from "你"
    // to "你好". What is written to the reply after that is left open.
    EXPECT_EQ(replies.mid(0, 4), QStringList({"", "", "你", "你好"}));
    EXPECT_EQ(texts(), QStringList({"在吗", "你好"}));
    EXPECT_EQ(s.chat().chatHealth(), ChatHealth::ready);
    EXPECT_EQ(s.api().userId(), "auth:user-1");
    EXPECT_EQ(
        cloud.server().last("/api/chat").header("Authorization"),
        "Bearer " +
            KeychainSecret::read(KeychainItems::authService, KeychainItems::accessTokenAccount)->toUtf8())
        << "the second attempt carries the refreshed token";
}

// Unlike an invalid token, which is first met with a new session and the same message again,
// login_required goes straight to the token refresh. No sync stands between the two chat requests.
TEST_F(ChatTurnTest, ALoginRequiredIsAnsweredByAForcedRefreshAndOneMoreAttempt) {
    signIn();
    PetStore& s = makeStore();
    cloud.refuseNext("/api/chat", 401, {{"error", "login_required"}});
    cloud.server().clearRequests();

    ASSERT_TRUE(chat("在吗"));

    EXPECT_EQ(paths().join(' '), "/api/chat /oauth/token /api/chat /api/sync");
    EXPECT_EQ(texts(), QStringList({"在吗", "你好"}));
    EXPECT_EQ(s.chat().chatHealth(), ChatHealth::ready);
    EXPECT_EQ(
        cloud.server().last("/api/chat").header("Authorization"),
        "Bearer " +
            KeychainSecret::read(KeychainItems::authService, KeychainItems::accessTokenAccount)->toUtf8())
        << "the second attempt carries the refreshed token";
}

TEST_F(ChatTurnTest, AStalledStreamIsOfflineNotABrokenModel) {
    PetStore& s = makeStore();
    cloud.chatReply = Reply::stall();
    const int before = cloud.count("/api/chat");
    // The state as the turn left it: the store's own sync loop, woken by the clock below, may set it later.
    std::optional<ChatHealth> ended;
    QObject::connect(&s.chat(), &ChatState::thinkingChanged, [&] {
        // Keeps the first end of thinking it sees, so later changes of the health cannot alter the
        // recorded value.
        if (!s.chat().thinking() && !ended) {
            ended = s.chat().chatHealth();
        }
    });
    // send() is used here because chat() would stay in its own wait, leaving no point at which to
    // advance the clock.
    ASSERT_TRUE(s.send("在吗"));
    // The clock may move only once the request is out: a time limit that starts after the jump
    // would not have run down.
    ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/chat") > before; }));
    // Nothing arrives: the request's own time limits end it.
    clock.advance(std::chrono::seconds(61));
    ASSERT_TRUE(spinUntil([&] { return ended.has_value(); }));
    EXPECT_EQ(s.companion().reply(), "服务不可用");
    EXPECT_EQ(s.chat().messages().last().text, "服务不可用");
    EXPECT_EQ(ended, ChatHealth::serverOffline);
}

// Each row arranges one failure and names the text and health it must end in. The rows share one
// store, so a row must not leave behind anything that changes the next one.
TEST_F(ChatTurnTest, FailuresEndInFixedTextsWithoutCareOrSpeech) {
    PetStore& s = makeStore();
    const Needs before = s.companion().needs();
    const QString reconnected = "刚才连接断了一下，已重新接上。再发一次就行。";
    const struct {
        const char* name;
        std::function<void()> arrange;
        QString text;
        ChatHealth health;
    } cases[] = {
        {"only blanks streamed",
         [&] {
             cloud.chatPieces = {" ", "\n"};
         },
         "服务不可用", ChatHealth::modelUnavailable},
        {"login required and no refresh token",
         [&] {
             // This test does not call signIn(), so there is no token to refresh with, and a
             // single refusal is enough to end the turn.
             cloud.refuseNext("/api/chat", 401, {{"error", "login_required"}});
         },
         "请先在设置 → 账号登录 OrvikLabs。", ChatHealth::sessionIssue},
        {"rate limited", [&] { cloud.refuseNext("/api/chat", 429); }, "你说得太快了，我缓一口气再回。",
         ChatHealth::rateLimited},
        {"entitlement",
         [&] {
             // The message sent by the server is what the user sees, here and for a banned
             // account, whereas the 429 and 500 rows end in texts of the app.
             cloud.refuseNext("/api/chat", 403, {{"error", "entitlement_required"}, {"message", "去开通"}});
         },
         "去开通", ChatHealth::sessionIssue},
        {"banned",
         [&] {
             cloud.refuseNext("/api/chat", 403, {{"error", "account_banned"}, {"message", "已停用"}});
         },
         "已停用", ChatHealth::sessionIssue},
        {"sync required twice",
         [&] {
             // Two refusals are queued so that the turn still fails if it syncs and sends the
             // message again by itself.
             cloud.refuseNext("/api/chat", 404, {{"error", "session not found, call /sync first"}}, 2);
         },
         reconnected, ChatHealth::sessionIssue},
        {"server error", [&] { cloud.refuseNext("/api/chat", 500); }, "服务不可用",
         ChatHealth::modelUnavailable},
        {"connection dropped after a piece",
         [&] {
             // A piece has already arrived when the connection drops. The half answer must give
             // way to the failure text, in the bubble and in the message row alike.
             cloud.chatReply = Reply::sse({event({{"token", "半句"}})}).droppedMidBody();
         },
         "服务不可用", ChatHealth::modelUnavailable},
    };
    for (const auto& c : cases) {
        // The pieces and the reply stay set on the fake cloud until changed, so both go back to
        // normal before each row arranges its own failure.
        cloud.chatPieces = {"你", "好"};
        cloud.chatReply.reset();
        c.arrange();
        voice.spoken.clear();
        ASSERT_TRUE(chat("在吗")) << c.name;
        EXPECT_EQ(s.companion().reply(), c.text) << c.name;
        EXPECT_EQ(s.chat().messages().last().text, c.text) << c.name;
        EXPECT_EQ(s.chat().chatHealth(), c.health) << c.name << ": the final sync leaves the state alone";
        EXPECT_FALSE(s.chat().thinking()) << c.name;
        // The starting values were taken once, before the loop. A point booked by one row would
        // therefore also fail the rows after it.
        EXPECT_EQ(s.companion().needs().affinity, before.affinity) << c.name;
        EXPECT_EQ(s.companion().needs().bond, before.bond) << c.name;
        EXPECT_TRUE(voice.spoken.isEmpty()) << c.name;
    }
}

// The refusal triggers a sync of its own while the pet is still thinking, and the usual final sync
// follows: 1 during the turn, 2 in all.
TEST_F(ChatTurnTest, UsedUpQuotaSyncsBeforeTheTurnEnds) {
    PetStore& s = makeStore();
    cloud.refuseNext("/api/chat", 403, {{"error", "quota_exceeded"}});
    const int before = cloud.count("/api/sync");
    ASSERT_TRUE(chat("在吗"));
    EXPECT_EQ(s.companion().reply(), "今日对话额度已用完");
    EXPECT_EQ(s.chat().chatHealth(), ChatHealth::quotaExceeded);
    EXPECT_EQ(syncsWhileThinking, 1);
    EXPECT_EQ(cloud.count("/api/sync") - before, 2);
}

TEST_F(ChatTurnTest, ARefusedStreamIsOfflineNotABrokenModel) {
    // Listening picks a free port and closing gives it up again, so a connection to that address
    // is refused at once instead of hanging.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // The port has to be read before close(), since a server that is not listening reports 0.
    const QByteArray address = "http://127.0.0.1:" + QByteArray::number(closed.serverPort());
    closed.close();
    // Set before the store is made, so that its very first sync already fails and the wait for
    // serverOffline can end.
    ScopedEnv offline("ORVIKPAL_API_URL", address);
    store = linkedStore();
    ASSERT_TRUE(spinUntil([&] { return store->chat().chatHealth() == ChatHealth::serverOffline; }));
    store->api().setToken("s-1");  // a session from before the cloud went away: the stream is the first call

    // chat() still waits for a write of the connected flag after the turn, so a final sync that
    // fails has to make that write too.
    ASSERT_TRUE(chat("在吗"));
    EXPECT_EQ(store->companion().reply(), "服务不可用");
    EXPECT_EQ(store->chat().chatHealth(), ChatHealth::serverOffline);
}

TEST_F(ChatTurnTest, AMilestoneLetThroughTakesTheBubble) {
    for (int i = 0; i < 8; ++i) {
        PetCare::recordPet();  // nine in all: the next chat is the tenth interaction
    }
    // Through the gate the milestone takes the answer's place and is what the end of the turn speaks; held
    // back by the gate (a line was just said), it leaves the answer in place to be spoken.
    const struct {
        bool heldBack;
        QString reply;
        QStringList spoken;
    } cases[] = {{false, "渐渐熟悉", {"渐渐熟悉"}}, {true, "你好", {"嗨", "你好"}}};
    // The order of the cases matters because the interaction count carries over: the first chat is
    // number 10, the 19 taps below bring the total to 29, and the second chat is number 30.
    for (const auto& c : cases) {
        PetStore& s = makeStore();  // a fresh gate
        voice.spoken.clear();
        if (c.heldBack) {
            for (int i = 0; i < 19; ++i) {
                PetCare::recordPet();  // the next chat is the thirtieth
            }
            // This line passes the gate and is spoken, which is why "嗨" comes first in the
            // expected speech. It also makes the gate hold back the milestone that follows.
            s.proactiveLine("嗨");
            ASSERT_EQ(s.companion().reply(), "嗨");
        }
        ASSERT_TRUE(chat("在吗"));
        EXPECT_EQ(s.companion().reply(), c.reply);
        // The milestone takes over the bubble but not the conversation: the last message row holds
        // the answer in both cases.
        EXPECT_EQ(texts().last(), "你好");
        // The speaker answers once the keychain look-up came back, a turn of the event loop later.
        EXPECT_TRUE(spinUntil([&] { return voice.texts() == c.spoken; }))
            << voice.texts().join('|').toStdString();
    }
}

// A pull for a pet that is not selected must leave the rows as they are. For the selected one, the
// pulled history takes their place.
TEST_F(ChatTurnTest, HistoryReplacesTheChatOnlyForTheSelectedPet) {
    PetStore& s = makeStore();
    cloud.history = QJsonArray{
        QJsonObject{{"role", "user"}, {"text", "一"}}, QJsonObject{{"role", "assistant"}, {"text", "二"}},
        QJsonObject{{"role", "pet"}, {"text", "三"}}, QJsonObject{{"role", "User"}, {"text", "四"}}};
    await(s.pullChatHistory("anime"));
    EXPECT_TRUE(s.chat().messages().isEmpty()) << "not the selected pet";

    await(s.pullChatHistory(s.companion().persona().id));
    EXPECT_EQ(texts(), QStringList({"一", "二", "三", "四"}));
    QList<ChatMessage::Role> roles;
    for (const ChatMessage& m : s.chat().messages()) {
        roles << m.role;
    }
    using R = ChatMessage::Role;
    // Only the exact role "user" counts as the user. "assistant", "pet" and the capitalised "User"
    // all become the pet's.
    EXPECT_EQ(roles, QList<R>({R::user, R::pet, R::pet, R::pet}));
}

TEST_F(ChatTurnTest, APullMidTurnSendsTheRestOfTheAnswerToTheBubbleOnly) {
    PetStore& s = makeStore();
    // The first event is framed by Reply::sse. The pieces added by hand need their own "data: "
    // and the blank line that ends an event.
    Reply reply = Reply::sse({event({{"token", "你"}})});
    reply.pieces << FakeHttpServer::Piece::heldBack("data: " + event({{"token", "好"}}) + "\n\n")
                 << FakeHttpServer::Piece{"data: " + event({{"done", true}}) + "\n\n"};
    cloud.chatReply = reply;
    cloud.history = QJsonArray{QJsonObject{{"role", "user"}, {"text", "旧问"}},
                               QJsonObject{{"role", "pet"}, {"text", "旧答"}}};

    ASSERT_TRUE(s.send("在吗"));
    // The first piece must have landed before the pull, so that the pull removes a row the answer
    // was already growing in.
    ASSERT_TRUE(spinUntil([&] { return s.companion().reply() == "你"; }));
    await(s.pullChatHistory(s.companion().persona().id));
    ASSERT_EQ(texts(), QStringList({"旧问", "旧答"}));
    // Lets the held piece "好" out. Its row is gone by now, so it must reach the bubble without
    // being appended to "旧答", the row that is now last.
    cloud.server().proceed();
    ASSERT_TRUE(spinUntil([&] { return !s.chat().thinking(); }));

    EXPECT_EQ(texts(), QStringList({"旧问", "旧答"}));
    EXPECT_EQ(s.companion().reply(), "你好");
    EXPECT_EQ(s.chat().chatHealth(), ChatHealth::ready);
}

// Each piece of a long answer is added where the answer is: neither the row nor the bubble's reply is built
// again whole.
TEST_F(ChatTurnTest, ALongAnswerChangesOneRowPerPieceAndNeverResets) {
    PetStore& s = makeStore();
    // 1000 pieces and a closing event make 1001 events, yet exactly 1000 row changes are expected:
    // ending the stream must not touch the row again.
    QList<QByteArray> events(1000, event({{"token", "字"}}));
    events << event({{"done", true}});
    cloud.chatReply = Reply::sse(events, std::chrono::milliseconds(0));
    ChatTimeline* timeline = s.chat().timeline();
    QSignalSpy changed(timeline, &QAbstractItemModel::dataChanged);
    QSignalSpy resets(timeline, &QAbstractItemModel::modelReset);
    test::TextMoves moves;
    // The reply is looked at on each change, as a copy made between two pieces could not be seen
    // from the final text.
    QObject::connect(&s.companion(), &CompanionState::replyChanged,
                     [&] { moves.see(s.companion().reply()); });
    ASSERT_TRUE(chat("讲个长故事"));
    EXPECT_EQ(s.companion().reply(), QString("字").repeated(1000));
    // Fewer than 50 moves for 1000 pieces leaves room for a string that now and then outgrows its
    // buffer, but not for a new copy with each piece.
    EXPECT_LT(moves.count(), 1000 / 20) << "the reply copied whole for pieces";

    ASSERT_EQ(changed.count(), 1000);
    for (const QList<QVariant>& args : changed) {
        // Row 0 is the user's message and row 1 the answer. Both ends of the changed range must be
        // row 1, so a change spanning the whole list fails as well.
        ASSERT_EQ(args.at(0).value<QModelIndex>().row(), 1);
        ASSERT_EQ(args.at(1).value<QModelIndex>().row(), 1);
    }
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(texts().last().size(), 1000);
}

// For ids starting with "custom-" the number decides: 3 gives anime, 1 gives orvik and 2 gives
// custom_pet. With the same 2, the id "cat" is its own species, and "anime" stays anime even with
// 0.
TEST(ChatSpecies, FromTierThenId) {
    const struct {
        OrvikPersona persona;
        QString species;
    } cases[] = {
        {{"custom-a", "a", 3, "", std::nullopt}, "anime"},
        {{"custom-b", "b", 1, "", std::nullopt}, "orvik"},
        {{"custom-c", "c", 2, "", std::nullopt}, "custom_pet"},
        {{"cat", "d", 2, "", std::nullopt}, "cat"},
        {{"anime", "e", 0, "", std::nullopt}, "anime"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PetStore::speciesKey(c.persona), c.species) << c.persona.id.toStdString();
    }
}

TEST_F(ChatTurnTest, ThePersonaContextCarriesTheUserNote) {
    QByteArray facts;
    for (int i = 1; i <= 12; ++i) {
        facts += QStringLiteral(R"({"date":"d","kind":"k","text":"事%1"})").arg(i).toUtf8() + "\n";
    }
    // Written before the store is made, because its first persona context is already expected to
    // carry the note.
    home.write(".orvik/memory.jsonl", facts);
    home.write(".orvik/reflections.jsonl", R"({"date":"d","q":"累吗","a":"还好"})");
    const QString note = *MemoryStore::personaProfile();
    // Twelve facts are on file and the cut falls between the fourth and the fifth, so the oldest
    // four are left out and the note begins at fact 5.
    ASSERT_TRUE(note.contains("· 事5\n") && !note.contains("· 事4\n"));

    PetStore& s = makeStore();
    EXPECT_EQ(s.api().personaDict()->value("userNote"), note);
    s.setPersona(Personas::anime());
    EXPECT_EQ(s.api().personaDict()->value("character"), Personas::anime().character);
    EXPECT_EQ(s.api().personaDict()->value("userNote"), note);

    PetProfile profile;
    profile.userTitle = "老板";
    s.saveProfileEdits(profile);
    // Saved edits are appended to the persona's own character, while the note stays a separate
    // entry and must survive the rebuild.
    EXPECT_EQ(s.api().personaDict()->value("character"),
              Personas::anime().character + profile.characterAddendum());
    EXPECT_EQ(s.api().personaDict()->value("userNote"), note);

    const auto custom = Personas::commitCustom({"custom-1", "咪咪", 2, "橘猫", std::nullopt});
    ASSERT_TRUE(custom);
    s.setPersona(*custom);
    // The files go before the character is edited: the edit builds the context again, and a note
    // remembered from earlier would show up in it.
    QFile::remove(home.file(".orvik/memory.jsonl"));
    QFile::remove(home.file(".orvik/reflections.jsonl"));
    s.updateCustomCharacter("custom-1", "黑猫");
    // The edits saved above belong to the anime pet, so the custom pet's character carries no
    // addendum from them.
    EXPECT_EQ(s.api().personaDict()->value("character"), "黑猫");
    EXPECT_FALSE(s.api().personaDict()->contains("userNote")) << "no files, no note";
}

TEST_F(ChatTurnTest, AChangeAskedForInChatReshapesThePetBeforeItAnswers) {
    // Replaces the fixture's unset key for this test. It has to be in place before the store is
    // made and used.
    ScopedEnv key("DASHSCOPE_API_KEY", "sk-test");
    FakeDashScope dashscope;
    dashscope.chatContent = R"({"userTitle":"老板","confirm":"好的老板"})";
    PetStore& s = makeStore();
    // Kept as a copy because the selected pet changes further down, and the edits are then looked
    // up under this id.
    const QString id = s.companion().persona().id;

    ASSERT_TRUE(chat("今天天气不错"));
    // Zero model requests means an ordinary message is told apart without asking the model, so it
    // costs no extra call.
    EXPECT_EQ(dashscope.count(FakeDashScope::chatPath), 0) << "an ordinary message asks no model";

    ASSERT_TRUE(chat("以后叫我老板"));
    EXPECT_EQ(s.companion().profile().userTitle, "老板");
    EXPECT_EQ(PetProfileStore::load(id).userTitle, "老板");
    const QString character = s.api().personaDict()->value("character").toString();
    EXPECT_TRUE(character.endsWith(s.companion().profile().characterAddendum()));
    // The character in the request equals the one already extended by the new profile, so the
    // change must be applied before the chat request is built.
    EXPECT_EQ(cloud.lastBody("/api/chat").value("persona").toObject().value("character"), character)
        << "the very message is answered in the new manner";
    // The model's confirmation is not shown, neither as a row nor in the bubble; the chat's own
    // answer stands there.
    EXPECT_FALSE(texts().contains("好的老板"));
    EXPECT_NE(s.companion().reply(), "好的老板");

    // The model answers after the user switched pets: the change goes to the pet it was asked of.
    dashscope.chatContent = R"({"selfName":"本喵"})";
    // Switching inside the handler puts the change of pet exactly between the model request and
    // its answer.
    dashscope.server().onHandler("POST", FakeDashScope::chatPath, [&](const auto&) {
        s.setPersona(Personas::anime());
        return FakeDashScope::chatAnswer(dashscope.chatContent);
    });
    ASSERT_TRUE(chat("以后自称本喵"));
    EXPECT_EQ(PetProfileStore::load(id).selfName, "本喵");
    // Both the stored and the live profile of the newly selected pet must stay at their defaults,
    // or "本喵" would have leaked to the wrong pet.
    EXPECT_EQ(PetProfileStore::load("anime"), PetProfile{});
    EXPECT_EQ(s.companion().profile(), PetProfile{});
    EXPECT_EQ(s.api().personaDict()->value("character"), Personas::anime().character);
}

TEST_F(ChatTurnTest, AGeneratedLinePackGoesOnlyToThePetItWasMadeFor) {
    ScopedEnv key("DASHSCOPE_API_KEY", "sk-test");
    FakeDashScope dashscope;
    LinePack made;
    made.done = {"好耶"};
    dashscope.textContent = QString::fromUtf8(made.encode());
    ASSERT_TRUE(Personas::commitCustom({"custom-1", "咪咪", 2, "橘猫", std::nullopt}));

    PetStore& s = makeStore();
    ASSERT_TRUE(spinUntil([&] { return s.companion().linePack() == made; })) << "no pack: one is generated";

    ASSERT_TRUE(Personas::commitCustom({"custom-2", "黑黑", 2, "黑猫", std::nullopt}));
    // The pet is switched while its pack is being made, so the answer arrives when "custom-2" is
    // no longer the selected pet.
    dashscope.server().onHandler("POST", FakeDashScope::textPath, [&](const auto&) {
        s.setPersona(Personas::orvik());
        return FakeDashScope::textAnswer(dashscope.textContent);
    });
    s.setPersona(Personas::customs().last());
    // The finished pack is still stored under the pet it was requested for, even though that pet
    // is no longer on screen.
    ASSERT_TRUE(spinUntil([&] { return LinePackStore::load("custom-2").has_value(); }));
    // Gives a late write to the live pack time to happen; without it the comparison below could
    // pass too early.
    settle();
    EXPECT_EQ(s.companion().persona().id, "orvik");
    EXPECT_EQ(s.companion().linePack(), LinePackStore::load("orvik"));
}

// A busy agent's burst of hook lines with a message sent in the middle of it, to a cloud slow to answer
// uploads: the message reaches the cloud with only the one upload under way ahead of it, not one exchange per
// line, and every signal still arrives, in order, in far fewer exchanges than lines.
TEST_F(ChatTurnTest, AMessageSentDuringAHookBurstGoesAheadOfItsUploads) {
    PetStore& s = makeStore();
    Reply held = Reply::json({{"events", QJsonArray{}}, {"notify", false}});
    // With the whole body held back, an upload stays open until proceed(). Lines that arrive
    // meanwhile have to wait and can be gathered into the next upload.
    held.pieces = {FakeHttpServer::Piece::heldBack(held.body)};
    held.body.clear();
    cloud.server().on("POST", "/api/signal", held);
    constexpr int kLines = 1200;
    // The running number n marks each line, so that loss, doubling and a wrong order can all be
    // told from the numbers that arrive.
    const auto hookLine = [&s](int n) {
        s.handleHookSignals(
            {QJsonObject{{"kind", "agent"}, {"provider", "claude"}, {"status", "running"}, {"n", n}}});
    };
    for (int n = 0; n < kLines / 2; ++n) {
        hookLine(n);
    }
    // 600 lines are already waiting at this point and 600 more follow, with the event loop not run
    // by the test in between.
    ASSERT_TRUE(s.send("在吗？"));
    for (int n = kLines / 2; n < kLines; ++n) {
        hookLine(n);
    }
    // Within the chat's own time limit, however the machine is loaded.
    ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/chat") == 1; }, std::chrono::seconds(60)));
    // Counts the uploads the server received before the first chat request. One may already be
    // under way; a second would mean the message had queued behind the burst.
    int uploadsAhead = 0;
    for (const auto& r : cloud.server().requests()) {
        if (r.path == "/api/chat") {
            break;
        }
        uploadsAhead += r.path == "/api/signal" ? 1 : 0;
    }
    EXPECT_LE(uploadsAhead, 1);

    QList<int> arrived;
    const auto allArrived = [&] {
        // The list is rebuilt from all requests at each call, so without clearing it every signal
        // would be counted again.
        arrived.clear();
        for (const auto& r : cloud.requests("/api/signal")) {
            for (const QJsonValue& signal : r.json().value("signals").toArray()) {
                arrived << signal.toObject().value("n").toInt();
            }
        }
        // At least, not exactly: a doubled signal also ends the wait, and the size check after the
        // loop then reports it.
        return arrived.size() >= kLines;
    };
    // Each round releases one held answer and waits for the upload that follows. The limit of
    // kLines rounds ends the loop even if signals are lost.
    for (int round = 0; round < kLines && !allArrived(); ++round) {
        // Read before proceed(), since a count taken afterwards could already include the next
        // upload and the wait would miss it.
        const int before = cloud.count("/api/signal");
        cloud.server().proceed();
        spinUntil([&] { return cloud.count("/api/signal") > before || allArrived(); });
    }
    ASSERT_EQ(arrived.size(), kLines);
    QList<int> sent(kLines);
    std::iota(sent.begin(), sent.end(), 0);
    // Comparing with 0 to 1199 in sequence shows that nothing was lost, doubled or moved.
    EXPECT_EQ(arrived, sent);
    // At most 120 exchanges for 1200 lines, which means ten or more lines per upload on average.
    EXPECT_LE(cloud.count("/api/signal"), kLines / 10);
    // The answer to the last upload is still held back; letting it go allows that exchange to
    // finish before the fixture is torn down.
    cloud.server().proceed();
}
