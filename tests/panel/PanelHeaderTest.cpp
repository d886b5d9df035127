/*
 * Checks that the panel's header follows the store and chooses between a vector avatar and a live
 * sprite. The text tests change the companion, account and chat states and read the labels back by
 * object name. The picture tests give the header a PetScene, change the persona in the store and
 * in the scene, and spin the event loop until the sprite takes the avatar's place. Whether the
 * header is shown matters, because a hidden one puts off reading frames.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>

#include "panel/PanelHeader.h"
#include "panel/PersonaAvatar.h"
#include "pet/PetScene.h"
#include "sprite/SpriteNode.h"
#include "sprite/SpriteView.h"
#include "support/Await.h"
#include "support/FrameReads.h"
#include "support/FrameSet.h"
#include "support/ScopedEnv.h"
#include "support/StoreFixture.h"

using namespace orvik;

namespace {

class PanelHeaderTest : public test::StoreFixture {
protected:
    // Starts without ORVIK_RENDER: a value inherited from the environment would keep sprite() null
    // and the waits for a live pet would run out.
    PanelHeaderTest() : render("ORVIK_RENDER", std::nullopt) {}
    // The name must be that of a label the header really has, since findChild gives null for an
    // unknown one.
    static QString text(PanelHeader& header, const char* name) {
        return header.findChild<QLabel*>(name)->text();
    }
    test::ScopedEnv render;
};

}  // namespace

TEST(PanelHeaderText, OfflineCaptionAndChatHealthLines) {
    EXPECT_EQ(PanelHeader::moodLine(true, "happy"), "心情不错");
    EXPECT_EQ(PanelHeader::moodLine(false, "happy"), "离线 · 心情不错");
    EXPECT_EQ(PanelHeader::moodLine(false, "grumpy"), "离线 · grumpy");  // an unknown mood as it is

    // nullopt stands for no line at all, which is what the checking, ready and sending states
    // give.
    const std::pair<ChatHealth, std::optional<QString>> cases[] = {
        {ChatHealth::checking, std::nullopt},
        {ChatHealth::ready, std::nullopt},
        {ChatHealth::sending, std::nullopt},
        {ChatHealth::serverOffline, "云端服务未连接"},
        {ChatHealth::sessionIssue, "会话需重试"},
        {ChatHealth::rateLimited, "发送太频繁"},
        {ChatHealth::quotaExceeded, "今日对话额度已用完"},
        {ChatHealth::modelUnavailable, "上游模型不可用"},
    };
    for (const auto& [health, line] : cases) {
        EXPECT_EQ(PanelHeader::healthLine(health), line) << int(health);
    }
}

TEST_F(PanelHeaderTest, FollowsNameMoodConnectionAndChatHealth) {
    PetStore& s = makeStore(nullptr);
    // The header is built before the states change, so the labels can show these values only by
    // following the store.
    PanelHeader header(s, nullptr);
    s.companion().setPersona(OrvikPersona{"custom-a", "咪咪", 2, "", std::nullopt});
    s.companion().setMood("happy");
    s.account().setConnected(false);
    s.chat().setChatHealth(ChatHealth::ready);
    EXPECT_EQ(text(header, "petName"), "咪咪");
    EXPECT_EQ(text(header, "moodCaption"), "离线 · 心情不错");
    // isHidden() reads the label's own flag. The header is never shown in this test, so
    // isVisible() would be false for the label whatever its state.
    EXPECT_TRUE(header.findChild<QLabel*>("chatHealth")->isHidden());

    s.account().setConnected(true);
    s.chat().setChatHealth(ChatHealth::serverOffline);
    EXPECT_EQ(text(header, "moodCaption"), "心情不错");
    EXPECT_FALSE(header.findChild<QLabel*>("chatHealth")->isHidden());
    EXPECT_EQ(text(header, "chatHealth"), "云端服务未连接");
    // A pet's name is free text. Under QLabel's default AutoText, a name such as <b>x</b> would be
    // drawn as markup instead of as typed.
    for (const QLabel* label : header.findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
}

TEST_F(PanelHeaderTest, GearAsksForTheSettingsWindow) {
    PetStore& s = makeStore(nullptr);
    PanelHeader header(s, nullptr);
    QSignalSpy asked(&header, &PanelHeader::settingsRequested);
    ASSERT_NE(header.gear(), nullptr);
    EXPECT_EQ(header.gear()->toolTip(), "打开独立设置窗口");
    header.gear()->click();
    EXPECT_EQ(asked.count(), 1);
}

TEST_F(PanelHeaderTest, LiveSceneOnlyForAPetWithIdleFramesAndNeverInTheRenderMode) {
    // Three idle frames make a pet live, while a single one leaves nothing to animate and so keeps
    // the avatar.
    test::writeFrameSet(home, "custom-live", "idle", 3);
    test::writeFrameSet(home, "custom-still", "idle", 1);
    PetStore& s = makeStore(nullptr);
    const auto scene = PetScene::create(QSizeF(180, 180));
    scene->setPersona("custom-still");
    s.companion().setPersona(OrvikPersona{"custom-still", "一帧", 2, "", std::nullopt});
    PanelHeader header(s, scene);
    header.show();
    EXPECT_EQ(header.sprite(), nullptr);
    ASSERT_NE(header.avatar(), nullptr);
    EXPECT_EQ(header.avatar()->size(), QSize(52, 52));

    // The desktop pet switches its scene after the persona changed; the header looks once it has.
    s.companion().setPersona(OrvikPersona{"custom-live", "会动", 2, "", std::nullopt});
    scene->setPersona("custom-live");
    // The swap comes through the event loop, so the sprite is waited for and not expected right
    // after setPersona.
    ASSERT_TRUE(test::spinUntil([&header] { return header.sprite() != nullptr; }));
    EXPECT_EQ(header.avatar(), nullptr);
    EXPECT_EQ(header.sprite()->spriteScene(), scene);
    EXPECT_EQ(header.sprite()->size(), QSize(52, 52));
    EXPECT_FALSE(header.sprite()->isPaused());

    // Off screen (the panel closed) the header reads no frames: the picture follows a change at its next
    // showing.
    header.hide();
    test::writeFrameSet(home, "custom-later", "idle", 2);
    // This scene goes to one header alone, so a null pet() below shows that this header did not
    // present it.
    const auto unseen = PetScene::create(QSizeF(180, 180));
    unseen->setPersona("custom-later");
    PanelHeader closed(s, unseen);
    s.companion().setPersona(OrvikPersona{"custom-later", "稍后", 2, "", std::nullopt});
    // Lets pending events run first; without this the null checks could pass merely because an
    // update had not been delivered yet.
    settle();
    EXPECT_EQ(closed.sprite(), nullptr);
    EXPECT_EQ(closed.avatar(), nullptr);
    EXPECT_EQ(unseen->pet(), nullptr);  // the scene was never presented: no frame was read
    closed.show();
    ASSERT_TRUE(test::spinUntil([&closed] { return closed.sprite() != nullptr; }));
    EXPECT_EQ(closed.sprite()->spriteScene(), unseen);
    EXPECT_NE(unseen->pet(), nullptr);

    // Set to anything, even nothing, the render variable means the vector picture.
    test::ScopedEnv renderMode("ORVIK_RENDER", "");
    // Never shown, yet it has its avatar at once, unlike the closed header above: the vector
    // picture needs no frames to be read.
    PanelHeader rendered(s, scene);
    EXPECT_EQ(rendered.sprite(), nullptr);
    ASSERT_NE(rendered.avatar(), nullptr);
}

// The panel reads a pet's frames as the desktop pet does, off the main thread and at the size they are shown:
// the vector picture shows at once, the live pet once they are in.
TEST_F(PanelHeaderTest, LargeFramesAreReadOffTheMainThreadAtTheShownSize) {
    test::writeFrameSet(home, "custom-large", "idle", 3, QSize(2048, 2048));
    PetStore& s = makeStore(nullptr);
    test::FrameReads reads;
    // The library reads through the recorder, which is how the last check can tell which reads
    // happened on the main thread.
    const auto library = std::make_shared<PetFrameLibrary>(reads.reader());
    // Matches the scene's side. At four bytes a pixel, a 2048 × 2048 frame takes 16 MiB and a 180
    // × 180 one about 127 KiB.
    library->setFrameSide(180);
    const auto scene = PetScene::create(QSizeF(180, 180), library);
    scene->setPersona("custom-large");
    s.companion().setPersona(OrvikPersona{"custom-large", "大图", 2, "", std::nullopt});
    PanelHeader header(s, scene);
    header.show();
    // No events have been processed since show(), so this is the state the user sees before the
    // frames arrive.
    EXPECT_EQ(header.sprite(), nullptr);
    EXPECT_NE(header.avatar(), nullptr);
    ASSERT_TRUE(test::spinUntil([&header] { return header.sprite() != nullptr; }));
    ASSERT_TRUE(scene->pet() && scene->pet()->texture());
    EXPECT_EQ(scene->pet()->texture()->size(), QSizeF(180, 180));
    EXPECT_EQ(reads.onMain("custom-large"), QStringList()) << "decoded on the main thread";
}
