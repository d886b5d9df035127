#include <gtest/gtest.h>

#include <QJsonObject>

#include "platform/Files.h"
#include "support/Await.h"
#include "support/CosyVoiceScripts.h"
#include "support/FakeClock.h"
#include "support/FakeDashScope.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"
#include "support/TestHttp.h"
#include "support/TinyWav.h"
#include "voice/VoiceCloneCheck.h"

using namespace orvik;
using namespace orvik::test;
using Reply = FakeHttpServer::Reply;

namespace {

struct Check {
    QStringList lines;
    bool ok = false;
};

// The callback fills the local result by reference, which is sound only because await does not
// return before the run has finished.
Check check(const QString& sample, const QString& output) {
    Check result;
    result.ok = await(VoiceCloneCheck::run(test::http().general, sample, output,
                                           [&](const QString& text) { result.lines << text; }));
    return result;
}

QStringList runCheck(const QString& sample, const QString& output) {
    const Check result = check(sample, output);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_FALSE(result.ok);  // every caller here expects a failure
    return result.lines;
}

class CloneCheck : public ::testing::Test {
protected:
    // Members are built in this order, and sample and output need home to exist already.
    TempHome home;
    FakeDashScope dashscope;
    ScopedEnv key{"DASHSCOPE_API_KEY", QByteArray("sk-clone")};
    // Ten bytes, hence the "10 bytes" in the expected lines. The upper-case extension checks that
    // the type sent to the server is lower-cased.
    QString sample = home.write("ref/voice.MP3", "0123456789");
    QString output = home.file("out.mp3");
};

}  // namespace

TEST_F(CloneCheck, EnrolsThenSpeaksInTheNewVoiceAndWritesTheClip) {
    const QByteArray clip = tinyWav();
    // The clip arrives in two pieces, split after byte 100, so the file matches only if they are
    // joined in order.
    dashscope.socket().setScript(CosyVoiceScripts::finished({clip.left(100), clip.mid(100)}));
    const Check spoken = check(sample, output);
    EXPECT_TRUE(spoken.ok);
    EXPECT_EQ(spoken.lines, (QStringList{"enroll 中… 参考音频 10 bytes", "voice_id=cosyvoice-v2-orvik-0001",
                                         "合成 " + QString::number(clip.size()) + " bytes → " + output}));
    EXPECT_EQ(readFile(output), clip);
    const QJsonObject input = dashscope.last(FakeDashScope::enrollPath).json().value("input").toObject();
    EXPECT_TRUE(input.value("url").toString().startsWith("data:audio/mp3;base64,"));
    ASSERT_EQ(dashscope.socket().received().size(), 3);
    EXPECT_TRUE(dashscope.socket().received().first().text.contains("cosyvoice-v2-orvik-0001"));
}

TEST_F(CloneCheck, EachFailureHasItsLine) {
    {
        // Overrides the fixture's key until the end of this block; the next case needs the key
        // back, so that only the sample is missing.
        ScopedEnv noKey{"DASHSCOPE_API_KEY", std::nullopt};
        EXPECT_EQ(runCheck(sample, output), QStringList{"无 key/参考音频"});
    }
    EXPECT_EQ(runCheck(home.file("missing.wav"), output), QStringList{"无 key/参考音频"});
    // Both runs above must stop before any request goes out.
    EXPECT_EQ(dashscope.count(FakeDashScope::enrollPath), 0);

    dashscope.enrollReply = Reply::json(400, {{"code", "Audio.TooShort"}});
    EXPECT_EQ(runCheck(sample, output), (QStringList{"enroll 中… 参考音频 10 bytes", "enroll 失败"}));

    // Back to the default reply, so that enrolment succeeds and the run reaches the synthesis.
    dashscope.enrollReply.reset();
    dashscope.socket().setScript(CosyVoiceScripts::failed({}, "bad voice"));
    // value(2) yields an empty string if the list is shorter, so a missing line fails the
    // comparison instead of crashing.
    EXPECT_EQ(runCheck(sample, output).value(2), "synth 失败");
    EXPECT_FALSE(QFile::exists(output));
}

// Audio that is no whole clip of the cloned voice is a failure with its reason, and nothing is written.
TEST_F(CloneCheck, AClipThatIsNotWholeAudioFails) {
    const QByteArray clip = tinyWav();
    const QString size = QString::number(clip.size()) + " bytes";
    struct Case {
        const char* what;
        CosyVoiceScripts::Steps script;
        bool stalls;  // the socket stays open until the deadline
        QString output;
        QString line;
    };
    // The parent of this path is a regular file, so nothing can be created beneath it.
    const QString inAFile = home.write("taken", "a file") + "/out.wav";
    // The first case sends 2 + 3 = 5 bytes, the size named in its line. The second sends a
    // complete clip and still fails, because the stream never reports its end.
    const QList<Case> cases{
        {"not audio", CosyVoiceScripts::finished({"ab", "cde"}), false, output,
         "synth 失败：音频无法解码（5 bytes）"},
        {"cut short by the deadline", CosyVoiceScripts::stalled({clip}), true, output,
         "synth 失败：音频不完整（超时截断，" + size + "）"},
        {"cannot be written", CosyVoiceScripts::finished({clip}), false, inAFile, "写入失败 → " + inAFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeClock clock;
        dashscope.socket().setScript(c.script);
        // The fake socket keeps the messages of earlier cases, so new ones are counted from here.
        const int sent = int(dashscope.socket().received().size());
        Check result;
        // Not check(), which would block: the stalled case has to move the clock while the run is
        // still going.
        Pending<bool> pending(VoiceCloneCheck::run(test::http().general, sample, c.output,
                                                   [&](const QString& text) { result.lines << text; }));
        if (c.stalls) {
            // A synthesis sends three messages. Waiting for them makes sure the run has got as far
            // as listening for audio before time jumps to the deadline.
            ASSERT_TRUE(dashscope.socket().waitForMessages(sent + 3));
            clock.advance(std::chrono::seconds(20));
        }
        EXPECT_FALSE(pending.wait());
        EXPECT_EQ(result.lines.value(2).toStdString(), c.line.toStdString());
        EXPECT_EQ(result.lines.size(), 3);
        EXPECT_FALSE(QFile::exists(c.output));
    }
}
