/*
 * Checks the panel's pet chooser: its menu, the managing section with a row per custom pet, and
 * the renaming, deleting and filling of missing frame sets found there. The tests drive the bar
 * through its own buttons, fields and menu actions, then compare the persona list, the store and
 * the rows. Personas, the interface language and the store are shared state that the bar reacts
 * to. The lookup of missing frame sets is replaced by a table in the fixture that also counts how
 * often it is asked.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "cloud/L10n.h"
#include "companion/Personas.h"
#include "panel/PersonaBar.h"
#include "support/StoreFixture.h"
#include "ui/ClampedLabel.h"

using namespace orvik;

namespace {

const OrvikPersona kMochi{"custom-mochi", "麻薯", 2, "软糯", std::nullopt};
const OrvikPersona kTaro{"custom-taro", "芋圆", 2, "", std::nullopt};

// A bar over a store in a private home, with a Chinese interface and frame sets that go missing as the test
// says; every disk read of them is counted.
class PersonaBarTest : public test::StoreFixture {
protected:
    // The expected texts are Chinese, so the language is pinned; otherwise the machine's own
    // preference would decide them.
    PersonaBarTest() {
        quietDesktop();
        L10n::setPreferredLanguagesForTesting(QStringList{"zh-CN"});
    }
    // The override is static and would carry over into whatever test runs next in the same
    // process.
    ~PersonaBarTest() override { L10n::setPreferredLanguagesForTesting(std::nullopt); }

    // The lookup keeps a pointer to the fixture, so the bar must not outlive it. A pet without an
    // entry gets an empty list, meaning nothing is missing, and still counts as a read.
    std::unique_ptr<PersonaBar> makeBar(PetStore& s) {
        auto bar = std::make_unique<PersonaBar>(s, nullptr, [this](const QString& id) {
            ++reads;
            return missing.value(id);
        });
        bar->resize(320, 400);
        bar->show();
        return bar;
    }

    // Fills the menu anew, so the texts reflect the personas of this moment. Separators keep their
    // place as a dash, which makes an index in the result valid for menu()->actions() too.
    static QStringList menuTexts(PersonaBar& bar) {
        bar.populateMenu();
        QStringList out;
        for (const QAction* action : bar.menu()->actions()) {
            out << (action->isSeparator() ? QStringLiteral("—") : action->text());
        }
        return out;
    }

    // Gives null both when the pet has no row and when the row lacks such a child, so a test can
    // use null to say that a control is absent.
    template <typename T>
    static T* in(PersonaBar& bar, const QString& id, const QString& name) {
        QWidget* row = bar.rowFor(id);
        return row != nullptr ? row->findChild<T*>(name) : nullptr;
    }

    // Missing frame sets by pet id. Tests fill it before they build the bar, because the bar asks
    // at times of its own choosing.
    QHash<QString, QStringList> missing;
    int reads = 0;
};

}  // namespace

TEST(PersonaBarTexts, TierLabelsAndMenuItems) {
    EXPECT_EQ(PersonaBar::tierLabel(1), "深海");
    EXPECT_EQ(PersonaBar::tierLabel(3), "二次元");
    // Tier 0 takes the same label as tier 2: a number without a label of its own counts as custom.
    EXPECT_EQ(PersonaBar::tierLabel(2), "自定义");
    EXPECT_EQ(PersonaBar::tierLabel(0), "自定义");
    EXPECT_EQ(PersonaBar::itemText(kMochi, "custom-mochi"), "✓ 麻薯 · 自定义");
    // The second argument is the active pet's id; the tick appears when it equals the persona's
    // own.
    EXPECT_EQ(PersonaBar::itemText(kMochi, "orvik"), "麻薯 · 自定义");
    EXPECT_EQ(PersonaBar::missingCount(2, true), "缺2组");
    EXPECT_EQ(PersonaBar::missingCount(2, false), "2 missing");
    EXPECT_EQ(PersonaBar::fillLabel(true, true), "补全中…");
    EXPECT_EQ(PersonaBar::fillLabel(true, false), "Filling…");
    EXPECT_EQ(PersonaBar::fillLabel(false, true), "补全动画");
    EXPECT_EQ(PersonaBar::fillLabel(false, false), "Fill Missing Animations");
}

TEST_F(PersonaBarTest, MenuListsThePetsAndOffersManagingOnlyWithCustomPets) {
    PetStore& s = makeStore(nullptr);
    auto bar = makeBar(s);
    EXPECT_EQ(bar->menuButton()->text(), "小蓬 · 深海");
    EXPECT_EQ(menuTexts(*bar), (QStringList{"✓ 小蓬 · 深海", "星野 · 二次元", "—", "＋ 新建自定义宠物…"}));

    Personas::setCustoms({kMochi});
    EXPECT_EQ(menuTexts(*bar), (QStringList{"✓ 小蓬 · 深海", "星野 · 二次元", "麻薯 · 自定义", "—",
                                            "＋ 新建自定义宠物…", "管理我的宠物…"}));
    // The two built-in pets hold places 0 and 1, so the first custom pet is at 2. The actions are
    // those the menuTexts call just above has filled in.
    bar->menu()->actions()[2]->trigger();
    EXPECT_EQ(s.companion().persona().id, "custom-mochi");
    EXPECT_EQ(bar->menuButton()->text(), "麻薯 · 自定义");
    EXPECT_TRUE(menuTexts(*bar)[2].startsWith("✓ "));

    EXPECT_FALSE(bar->managing());
    // The managing entry comes last once there is a custom pet; without one the last entry would
    // be the one for creating.
    bar->menu()->actions().last()->trigger();
    EXPECT_TRUE(bar->managing());
    EXPECT_NE(bar->rowFor("custom-mochi"), nullptr);
}

TEST_F(PersonaBarTest, MissingFrameSetsShowACountAndAFillRow) {
    missing["custom-mochi"] = QStringList{"alert", "wave"};
    Personas::setCustoms({kMochi, kTaro});
    PetStore& s = makeStore(nullptr);
    s.setPersona(kMochi);
    auto bar = makeBar(s);
    bar->setManaging(true);
    ASSERT_NE(bar->rowFor("custom-mochi"), nullptr);
    // The count is the length of the list: alert and wave make 2.
    EXPECT_EQ(in<QLabel>(*bar, "custom-mochi", "missingCount")->text(), "缺2组");
    EXPECT_EQ(in<ClampedLabel>(*bar, "custom-mochi", "missingNames")->fullText(), "缺：alert、wave");
    QPushButton* fill = in<QPushButton>(*bar, "custom-mochi", "fill");
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->text(), "补全动画");
    EXPECT_TRUE(fill->isEnabled());
    EXPECT_NE(in<QLabel>(*bar, "custom-mochi", "current"), nullptr);
    // Nothing missing, not the active pet: no marks, no fill row.
    EXPECT_EQ(in<QLabel>(*bar, "custom-taro", "missingCount"), nullptr);
    EXPECT_EQ(in<QPushButton>(*bar, "custom-taro", "fill"), nullptr);
    EXPECT_EQ(in<QLabel>(*bar, "custom-taro", "current"), nullptr);

    // While the name is edited the fill row is gone.
    bar->startRename(kMochi);
    EXPECT_EQ(in<QPushButton>(*bar, "custom-mochi", "fill"), nullptr);
    ASSERT_NE(in<QLineEdit>(*bar, "custom-mochi", "renameField"), nullptr);
    EXPECT_EQ(in<QLineEdit>(*bar, "custom-mochi", "renameField")->text(), "麻薯");
}

TEST_F(PersonaBarTest, ARunningJobDisablesEveryFillAndShowsItsProgressWhereTheSectionIs) {
    missing["custom-mochi"] = QStringList{"wave"};
    missing["custom-taro"] = QStringList{"idle"};
    Personas::setCustoms({kMochi, kTaro});
    PetStore& s = makeStore(nullptr);
    auto bar = makeBar(s);
    s.creation().setGenFraction(0.5);
    // A progress text is what marks a job as running. It has two possible places, and the checks
    // below expect it in exactly one of them, depending on whether the section is open.
    s.creation().setGenProgress(QStringLiteral("补全动画：还缺 1 组（wave）…"));
    EXPECT_FALSE(bar->progressUnderHeader()->isHidden());
    EXPECT_TRUE(bar->progressInSection()->isHidden());

    bar->setManaging(true);
    EXPECT_TRUE(bar->progressUnderHeader()->isHidden());
    EXPECT_FALSE(bar->progressInSection()->isHidden());
    // The progress text speaks of wave, which is missing for the first pet alone, yet the second
    // pet's button is disabled as well.
    for (const char* id : {"custom-mochi", "custom-taro"}) {
        QPushButton* fill = in<QPushButton>(*bar, id, "fill");
        ASSERT_NE(fill, nullptr) << id;
        EXPECT_EQ(fill->text(), "补全中…");
        EXPECT_FALSE(fill->isEnabled());
    }
    // The error shows only in the open section, and only once no progress is reported.
    s.creation().setGenError(QStringLiteral("没有可用的动作包"));
    EXPECT_TRUE(bar->errorText()->isHidden());
    // Clearing the progress ends the job for the bar, and the error stored earlier comes into view
    // without being set again.
    s.creation().setGenProgress(std::nullopt);
    EXPECT_FALSE(bar->errorText()->isHidden());
    EXPECT_EQ(bar->errorText()->fullText(), "没有可用的动作包");
    EXPECT_EQ(bar->errorText()->maxLines(), 10);
    EXPECT_TRUE(bar->errorText()->textInteractionFlags() & Qt::TextSelectableByMouse);
    bar->setManaging(false);
    // isVisible() also turns false when a parent is hidden, which is enough here because the whole
    // section closes.
    EXPECT_FALSE(bar->errorText()->isVisible());
    EXPECT_EQ(bar->rowFor("custom-mochi"), nullptr);
}

TEST_F(PersonaBarTest, RenameTrimsSpacesAndABlankNameKeepsTheOldOne) {
    Personas::setCustoms({kMochi});
    PetStore& s = makeStore(nullptr);
    auto bar = makeBar(s);
    bar->setManaging(true);
    QTest::mouseClick(in<QLabel>(*bar, "custom-mochi", "name"), Qt::LeftButton);
    ASSERT_EQ(bar->renamingId(), "custom-mochi");
    QLineEdit* field = in<QLineEdit>(*bar, "custom-mochi", "renameField");
    ASSERT_NE(field, nullptr);
    // Ends in U+3000, the full-width space of Chinese text. A trim that knew only ASCII blanks
    // would leave it over and store it as the name.
    field->setText(QStringLiteral("  \t\u3000"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(bar->renamingId());
    EXPECT_EQ(Personas::customs().first().name, "麻薯");
    EXPECT_EQ(in<QLabel>(*bar, "custom-mochi", "name")->text(), "麻薯");

    in<QToolButton>(*bar, "custom-mochi", "pencil")->click();
    // Fetched anew, since the field from the first edit went with that edit and its pointer must
    // not be used again.
    field = in<QLineEdit>(*bar, "custom-mochi", "renameField");
    ASSERT_NE(field, nullptr);
    field->setText(QStringLiteral(" 糯米团 "));
    in<QPushButton>(*bar, "custom-mochi", "renameSave")->click();
    EXPECT_EQ(Personas::customs().first().name, "糯米团");
    EXPECT_EQ(in<QLabel>(*bar, "custom-mochi", "name")->text(), "糯米团");
}

TEST_F(PersonaBarTest, TrashRemovesThePetAtOnceAndTheActiveOneGivesWayToTheDefault) {
    Personas::setCustoms({kMochi, kTaro});
    PetStore& s = makeStore(nullptr);
    s.setPersona(kMochi);
    auto bar = makeBar(s);
    bar->setManaging(true);
    // Deleting a pet that is not active leaves the current persona as it is; the second deletion
    // takes the active one and falls back to the built-in pet.
    in<QToolButton>(*bar, "custom-taro", "trash")->click();
    EXPECT_EQ(Personas::customs(), QList<OrvikPersona>{kMochi});
    EXPECT_EQ(s.companion().persona().id, "custom-mochi");
    EXPECT_EQ(bar->rowFor("custom-taro"), nullptr);

    in<QToolButton>(*bar, "custom-mochi", "trash")->click();
    EXPECT_TRUE(Personas::customs().isEmpty());
    EXPECT_EQ(s.companion().persona().id, "orvik");
    EXPECT_EQ(bar->menuButton()->text(), "小蓬 · 深海");
}

TEST_F(PersonaBarTest, FrameFoldersAreReadOnlyWhenTheListThePetOrTheJobChanges) {
    Personas::setCustoms({kMochi, kTaro});
    PetStore& s = makeStore(nullptr);
    auto bar = makeBar(s);
    bar->setManaging(true);
    // Later checks compare against this base, so what they measure is the reads a change adds.
    const int atStart = reads;
    EXPECT_EQ(atStart, 2);  // one read per custom pet

    // A streamed reply changes the chat and the bubble many times and reads no frame folder.
    ChatMessage reply;
    reply.role = ChatMessage::Role::pet;
    s.chat().timeline()->append(reply);
    s.chat().setThinking(true);
    for (const char* token : {"你", "好", "呀"}) {
        // The id was taken over by the appended copy, so tokens addressed to reply.id reach the
        // message in the timeline.
        s.chat().timeline()->appendToken(reply.id, token);
        s.companion().setReply(s.companion().reply() + token);
    }
    s.chat().setThinking(false);
    s.companion().setMood("happy");
    s.companion().setNeeds(Needs{50, 50, 50, 50});
    EXPECT_EQ(reads, atStart);

    Personas::setCustoms({kMochi});
    // One pet remains in the list, so going through it once costs one read; with two pets it would
    // cost two.
    EXPECT_EQ(reads, atStart + 1);
    s.setPersona(kMochi);
    // A lower bound, because a switch may make the bar go through the list more than once. The
    // next line takes a new base so that the exact counts after it still hold.
    EXPECT_GE(reads, atStart + 2);
    const int afterSwitch = reads;
    s.creation().setGenProgress(QStringLiteral("生成中"));
    EXPECT_EQ(reads, afterSwitch + 1);
    s.creation().setGenFraction(0.3);
    // The job was already running, so a new fraction moves the progress display and reads no
    // folder.
    EXPECT_EQ(reads, afterSwitch + 1);
}

TEST_F(PersonaBarTest, CreatingStartsTheAccessRefreshBeforeTheStudioOpens) {
    PetStore& s = makeStore(nullptr);
    auto bar = makeBar(s);
    // Filled in while the signal is being handled. Reading the label after trigger() would not
    // show whether the refresh came before or after the request.
    QString labelWhenOpened;
    QObject::connect(bar.get(), &PersonaBar::createStudioRequested,
                     [&] { labelWhenOpened = s.account().chatAccessLabel(); });
    const QStringList items = menuTexts(*bar);
    bar->menu()->actions()[items.indexOf("＋ 新建自定义宠物…")]->trigger();
    // Signed out, the refresh has already said so when the studio is asked to open.
    EXPECT_EQ(labelWhenOpened, "请先登录");
}
