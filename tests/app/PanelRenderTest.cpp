/*
 * Exercises both halves of PanelRender: staging demonstration data in a store according to an
 * environment, and rendering the panel to a picture file with a report of the outcome. Both tests
 * take their store from the fixture's makeStore and build their paths on its home. The staging
 * test runs twice on one store, so its second half also shows that a new environment replaces the
 * persona staged before.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "app/PanelRender.h"
#include "panel/PetView.h"
#include "platform/Files.h"
#include "store/PetStore.h"
#include "support/StoreFixture.h"

using namespace orvik;

namespace {

class PanelRenderTest : public test::StoreFixture {};

}  // namespace

TEST_F(PanelRenderTest, StagesTheDemonstration) {
    // Has to exist before staging: even an empty session log lets the monitor assertions below
    // find "claude".
    home.write(".claude/projects/p/session.jsonl", "");
    PetStore& s = makeStore(nullptr);
    QProcessEnvironment env;
    env.insert("ORVIK_PERSONA_ID", "anime");
    PanelRender::stageDemonstration(s, env);
    EXPECT_TRUE(s.account().connected());
    EXPECT_EQ(s.companion().mood(), "hype");
    EXPECT_EQ(s.companion().needs().belly, 28);
    EXPECT_EQ(s.companion().needs().bond, 40);
    // Stops here on a wrong count, since the lines below index up to message 2.
    ASSERT_EQ(s.chat().messages().size(), 3);
    EXPECT_EQ(s.chat().messages()[1].role, ChatMessage::Role::user);
    EXPECT_EQ(s.chat().messages()[1].text, "帮我看下这个空指针");
    EXPECT_NE(s.chat().messages()[0].id, s.chat().messages()[2].id);
    EXPECT_EQ(s.monitor().usage().level, UsageLevel::warn);
    EXPECT_EQ(s.companion().growth().title, "传奇蓬");
    EXPECT_EQ(s.companion().persona().id, "anime");
    // The monitor tab's cards follow from the agents found.
    ASSERT_FALSE(s.monitor().sourceLoads().isEmpty());
    EXPECT_EQ(s.monitor().sourceLoads().first().id, "claude");
    EXPECT_FALSE(s.monitor().attentionItems().isEmpty());

    // A picture named by ORVIK_AVATAR_PATH wins over the chosen pet.
    env.insert("ORVIK_AVATAR_PATH", home.file("cat.png"));
    // ORVIK_PERSONA_ID is still "anime" in this environment, so both choices compete.
    PanelRender::stageDemonstration(s, env);
    EXPECT_EQ(s.companion().persona(),
              (OrvikPersona{"custom", "咪咪", 2, "傲娇橘猫", std::optional(home.file("cat.png"))}));
}

TEST_F(PanelRenderTest, WritesThePanelAtTwiceItsSize) {
    PetStore& s = makeStore(nullptr);
    const QString path = home.file("panel.png");
    const std::optional<ModeReport> wrote = PanelRender::run(s, path, {});
    ASSERT_TRUE(wrote);
    EXPECT_EQ(wrote->text, "wrote " + path);
    EXPECT_TRUE(wrote->ok);
    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 2 * PetView::kWidth);
    // Only a floor is checked for the height: more than 600 pixels, which is 300 at double scale.
    EXPECT_GT(image.height(), 2 * 300);
    // The panel's background is drawn to the corners.
    EXPECT_EQ(image.pixelColor(1, 1).alpha(), 255);

    // The directory "missing" is not created here, so the write fails; a report must still come
    // back, with ok false.
    const QString unwritable = home.file("missing/panel.png");
    const std::optional<ModeReport> refused = PanelRender::run(s, unwritable, {});
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->text.startsWith("could not write " + unwritable));
    EXPECT_FALSE(refused->ok);
}
