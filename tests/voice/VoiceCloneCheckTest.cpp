#include <gtest/gtest.h>

#include <QJsonObject>

#include "platform/Files.h"
#include "support/Await.h"
#include "support/CosyVoiceScripts.h"
#include "support/FakeDashScope.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"
#include "support/TestHttp.h"
#include "voice/VoiceCloneCheck.h"

using namespace orvik;
using namespace orvik::test;
using Reply = FakeHttpServer::Reply;

namespace {

QStringList runCheck(const QString& sample, const QString& output) {
    QStringList lines;
    await(VoiceCloneCheck::run(test::http().general, sample, output,
                               [&](const QString& text) { lines << text; }));
    return lines;
}

class CloneCheck : public ::testing::Test {
protected:
    TempHome home;
    FakeDashScope dashscope;
    ScopedEnv key{"DASHSCOPE_API_KEY", QByteArray("sk-clone")};
    QString sample = home.write("ref/voice.MP3", "0123456789");
    QString output = home.file("out.mp3");
};

}  // namespace

TEST_F(CloneCheck, EnrolsThenSpeaksInTheNewVoiceAndWritesTheClip) {
    dashscope.socket().setScript(CosyVoiceScripts::finished({"ab", "cde"}));
    EXPECT_EQ(runCheck(sample, output),
              (QStringList{"enroll 中… 参考音频 10 bytes", "voice_id=cosyvoice-v2-orvik-0001",
                           "合成 5 bytes → " + output}));
    EXPECT_EQ(readFile(output), "abcde");
    const QJsonObject input = dashscope.last(FakeDashScope::enrollPath).json().value("input").toObject();
    EXPECT_TRUE(input.value("url").toString().startsWith("data:audio/mp3;base64,"));
    ASSERT_EQ(dashscope.socket().received().size(), 3);
    EXPECT_TRUE(dashscope.socket().received().first().text.contains("cosyvoice-v2-orvik-0001"));
}

TEST_F(CloneCheck, EachFailureHasItsLine) {
    {
        ScopedEnv noKey{"DASHSCOPE_API_KEY", std::nullopt};
        EXPECT_EQ(runCheck(sample, output), QStringList{"无 key/参考音频"});
    }
    EXPECT_EQ(runCheck(home.file("missing.wav"), output), QStringList{"无 key/参考音频"});
    EXPECT_EQ(dashscope.count(FakeDashScope::enrollPath), 0);

    dashscope.enrollReply = Reply::json(400, {{"code", "Audio.TooShort"}});
    EXPECT_EQ(runCheck(sample, output), (QStringList{"enroll 中… 参考音频 10 bytes", "enroll 失败"}));

    dashscope.enrollReply.reset();
    dashscope.socket().setScript(CosyVoiceScripts::failed({}, "bad voice"));
    EXPECT_EQ(runCheck(sample, output).value(2), "synth 失败");
    EXPECT_FALSE(QFile::exists(output));
}
