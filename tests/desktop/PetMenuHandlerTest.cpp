#include <QAction>
#include <QMenu>
#include <QRegularExpression>

#include "DesktopFixture.h"
#include "companion/Personas.h"
#include "core/SettingKeys.h"
#include "desktop/PetMenuHandler.h"
#include "pet/PetScene.h"
#include "platform/UserDefaults.h"
#include "sprite/SpriteNode.h"

using namespace orvik;
using namespace std::chrono_literals;

namespace {

class PetMenu : public test::DesktopFixture {
protected:
    std::unique_ptr<QMenu> menu() { return std::unique_ptr<QMenu>(menuHandler.buildMenu()); }

    static QStringList titles(const QMenu& m) {
        QStringList out;
        for (QAction* a : m.actions()) {
            out << (a->isSeparator() ? QStringLiteral("—") : a->text());
        }
        return out;
    }

    static QMenu* submenu(const QMenu& m, const QString& title) {
        for (QAction* a : m.actions()) {
            if (a->text() == title) {
                return a->menu();
            }
        }
        return nullptr;
    }

    static QAction* item(const QMenu& m, const QString& title) {
        for (QAction* a : m.actions()) {
            if (a->text() == title) {
                return a;
            }
        }
        return nullptr;
    }
    // Chooses the item of that title; a menu without it fails the test instead of ending the run.
    static void choose(const QMenu& m, const QString& title) {
        if (QAction* a = item(m, title)) {
            a->trigger();
        } else {
            ADD_FAILURE() << "no item " << title.toStdString();
        }
    }

    // A pet with a manifest: an idle loop, a looping dance and an action whose frames were never made.
    void writeActingPet(const QString& id) {
        writeFrames(id, "idle", 3);
        writeFrames(id, "dance", 3);
        home.write(".orvik/pets/" + id + "/manifest.json", R"({"id": ")" + id.toUtf8() + R"(", "actions": [
            {"id": "idle", "label": "待着", "loop": true, "tags": ["idle"]},
            {"id": "dance", "label": "跳舞", "loop": true},
            {"id": "wave", "label": "挥手"}]})");
        showPersona(id);
    }
};

}  // namespace

TEST_F(PetMenu, TitlesInOrderWithTheStoredMode) {
    makeStore();
    UserDefaults::shared().remove(SettingKeys::behaviorMode.name);
    auto m = menu();
    const QStringList expected{"行为模式",
                               "🟢 自然陪伴  ✓",
                               "🟠 活泼玩耍",
                               "🔵 安静休息",
                               "—",
                               "按住拖动拎起来 ✋ · 快甩抛出去",
                               "—",
                               "摸摸它",
                               "喂食",
                               "歇会儿",
                               "散个步",
                               "回到身边",
                               "随机表演",
                               "做动作…",
                               "换形象",
                               "—",
                               "放大",
                               "缩小",
                               "—",
                               "藏起来",
                               "退出"};
    EXPECT_EQ(titles(*m), expected);
    EXPECT_FALSE(m->actions().at(0)->isEnabled());

    UserDefaults::shared().set(SettingKeys::behaviorMode.name, "rest");
    EXPECT_EQ(titles(*menu()).at(3), "🔵 安静休息  ✓");
    UserDefaults::shared().set(SettingKeys::behaviorMode.name, "sleepwalk");
    const QStringList none = titles(*menu()).mid(1, 3);
    EXPECT_EQ(none, (QStringList{"🟢 自然陪伴", "🟠 活泼玩耍", "🔵 安静休息"}));

    // Choosing a mode stores it; an item without a known mode is ignored.
    choose(*m, "🟠 活泼玩耍");
    EXPECT_EQ(UserDefaults::shared().string(SettingKeys::behaviorMode.name), "playful");
}

TEST_F(PetMenu, PetsSubmenuMarksTheCurrentPet) {
    PetStore& s = makeStore();
    auto m = menu();
    QMenu* pets = submenu(*m, "换形象");
    ASSERT_NE(pets, nullptr);
    EXPECT_EQ(titles(*pets), (QStringList{Personas::orvik().name + " ✓", Personas::anime().name}));
    choose(*pets, Personas::anime().name);
    EXPECT_EQ(s.companion().persona().id, "anime");
    EXPECT_EQ(pet().personaId(), "anime");

    // Without a store nothing carries the check mark and nothing switches.
    store.reset();
    auto bare = menu();
    EXPECT_EQ(titles(*submenu(*bare, "换形象")).first(), Personas::orvik().name);
}

TEST_F(PetMenu, ActionSubmenuTitlesAndChoices) {
    PetStore& s = showPet();
    writeActingPet("custom-act");
    auto m = menu();
    QMenu* actions = submenu(*m, "做动作…");
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(titles(*actions), (QStringList{"待着（待机）", "挥手（未生成）", "跳舞（循环）"}));

    choose(*actions, "挥手（未生成）");
    EXPECT_EQ(s.companion().reply(), "「挥手（未生成）」还没生成动画帧");

    QAction broken("坏的");
    menuHandler.playAction(&broken);
    EXPECT_EQ(s.companion().reply(), "动作参数丢失");

    choose(*actions, "跳舞（循环）");
    EXPECT_EQ(pet().scene()->stickyLoopState(), "dance");  // a looping action stays on
}

// A pet whose idle frames and whose wave frames are files that do not read as pictures: it loops the frame
// set that shows, and the menu lists both broken sets as not yet made, whether the pet has tried to play them
// or not; choosing one plays nothing and says so.
TEST_F(PetMenu, FrameSetsWhoseFilesDoNotReadAreListedAsNotYetMade) {
    PetStore& s = showPet();
    const QString id = QStringLiteral("custom-broken");
    for (const QString& set : {QStringLiteral("idle"), QStringLiteral("wave")}) {
        for (const QString& name : test::numberedFrames(3)) {
            home.write(".orvik/pets/" + id + "/" + set + "/" + name, "\x89PNG\r\n\x1a\n cut off");
        }
    }
    writeFrames(id, "happy", 3);
    showPersona(id);

    const auto scene = pet().scene();
    EXPECT_EQ(scene->loopState(scene->mood()), "happy");
    // The happy loop takes over once the broken sets have been tried, which on a busy machine may come a
    // while after the first frames did.
    EXPECT_TRUE(test::spinUntil([&] { return scene->frames("happy").contains(scene->pet()->texture()); }));
    auto m = menu();
    QMenu* actions = submenu(*m, "做动作…");
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(titles(*actions), (QStringList{"happy", "idle（未生成）", "wave（未生成）"}));
    choose(*actions, "wave（未生成）");
    EXPECT_EQ(s.companion().reply(), "「wave（未生成）」还没生成动画帧");
    EXPECT_TRUE(scene->frames("happy").contains(scene->pet()->texture())) << "still the happy loop";
}

TEST_F(PetMenu, BuiltInPetsListTheirActionsByNameAndPlayThem) {
    struct Case {
        const char* pet;
        const char* title;     // as the menu shows it
        const char* frameSet;  // what choosing it plays
        bool loops;
    };
    const Case cases[] = {{"orvik", "喷水庆祝", "celebrate", false},
                          {"orvik", "哼歌吐泡泡（循环）", "hum", true},
                          {"anime", "比心", "petted", false},
                          {"anime", "蹦跶（循环）", "bounce", true}};
    showPet();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        showPersona(c.pet);
        auto m = menu();
        QMenu* actions = submenu(*m, "做动作…");
        ASSERT_NE(actions, nullptr);
        const QStringList shown = titles(*actions);
        EXPECT_EQ(shown.size(), 9);
        for (const QString& title : shown) {
            EXPECT_FALSE(title.contains("未生成")) << title.toStdString();
            EXPECT_FALSE(title.contains(QRegularExpression("^[a-z]+$"))) << "a name, not a frame-set id";
        }
        EXPECT_TRUE(shown.contains(QStringLiteral("轻轻漂着（待机）")) ||
                    shown.contains(QStringLiteral("站着晃晃（待机）")));
        QAction* choice = item(*actions, QString::fromUtf8(c.title));
        ASSERT_NE(choice, nullptr) << shown.join(" | ").toStdString();
        choice->trigger();
        if (c.loops) {
            EXPECT_EQ(pet().scene()->stickyLoopState(), c.frameSet);
        } else {
            EXPECT_TRUE(pet().scene()->pet()->hasAction("oneshot"));
        }
    }
}

TEST_F(PetMenu, SizeItemsStopAtTheEnds) {
    PetStore& s = showPet();
    auto m = menu();
    s.setPetScale(2.3);
    choose(*m, "放大");
    EXPECT_DOUBLE_EQ(s.companion().petScale(), 2.4);
    choose(*m, "放大");
    EXPECT_DOUBLE_EQ(s.companion().petScale(), 2.4);
    EXPECT_EQ(UserDefaults::shared().number(SettingKeys::petScale.name), 2.4);
    s.setPetScale(0.8);
    choose(*m, "缩小");
    EXPECT_DOUBLE_EQ(s.companion().petScale(), 0.8);
}

TEST_F(PetMenu, ComeHereWalksUnderThePointer) {
    showPet();
    const QRectF frame = pet().panelFrame();
    menuHandler.comeHereTo(frame.center().x());
    EXPECT_FALSE(pet().strolling());

    menuHandler.comeHereTo(frame.center().x() - 300);
    ASSERT_TRUE(pet().strolling());
    clock.advance(1800ms);
    EXPECT_TRUE(pet().strolling());  // 300 points at 160 a second: 1.875 s
    clock.advance(100ms);
    EXPECT_FALSE(pet().strolling());
    EXPECT_EQ(pet().panelFrame().x(), frame.x() - 300);
}

TEST_F(PetMenu, HideAndCareItems) {
    PetStore& s = showPet();
    auto m = menu();
    const Needs before = s.companion().needs();
    choose(*m, "喂食");
    EXPECT_EQ(s.companion().needs().belly, std::min(100.0, before.belly + 18));
    choose(*m, "藏起来");
    EXPECT_FALSE(pet().isVisible());
    // Caring for the pet brings it back; the desktop-pet setting was never touched.
    choose(*m, "歇会儿");
    EXPECT_TRUE(pet().isVisible());
    EXPECT_EQ(UserDefaults::shared().boolean(SettingKeys::desktopPet.name), false);
}
