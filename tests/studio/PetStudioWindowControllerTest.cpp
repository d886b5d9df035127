#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

#include "companion/Personas.h"
#include "store/PetStore.h"
#include "studio/PetStudioWindowController.h"
#include "support/StoreFixture.h"

using namespace orvik;

namespace {

class PetStudioWindowControllerTest : public test::StoreFixture {
protected:
    PetStudioWindowControllerTest() { quietDesktop(); }
};

PetProfile profileWithTone(const QString& tone) {
    PetProfile p;
    p.tone = tone;
    p.extraNotes = {"不抄进草稿"};
    return p;
}

}  // namespace

TEST_F(PetStudioWindowControllerTest, OneWindowRetitledAndBroughtBackUntilItIsClosed) {
    PetStudioWindowController studio;
    EXPECT_EQ(studio.window(), nullptr);
    studio.present(PetStudioWindowController::kCreateTitle);
    QWidget* first = studio.window();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), "新建桌面宠物");
    EXPECT_EQ(first->size(), QSize(520, 640));
    EXPECT_EQ(first->minimumSize(), QSize(420, 480));
    const QLabel* later = first->findChild<QLabel*>("studioComingLater");
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->text(), PetStudioWindowController::kComingLater);

    studio.present(PetStudioWindowController::kEditTitle);
    EXPECT_EQ(studio.window(), first);
    EXPECT_EQ(first->windowTitle(), "对话改人设");
    first->close();
    EXPECT_EQ(studio.window(), nullptr);
}

TEST_F(PetStudioWindowControllerTest, EditingTakesTheSelectedPetFromTheStoreAnotherFromItsFiles) {
    const OrvikPersona mochi{"custom-mochi", "麻薯", 2, "软糯", std::nullopt};
    Personas::setCustoms({mochi});
    ASSERT_TRUE(PetProfileStore::save(profileWithTone("傲娇"), "custom-mochi"));
    PetStore& s = makeStore(nullptr);
    s.companion().setProfile(profileWithTone("温柔"));
    PetStudioWindowController studio;

    studio.showEdit(s, std::nullopt);
    EXPECT_EQ(studio.store(), &s);
    EXPECT_EQ(studio.session().store(), &s);
    EXPECT_EQ(studio.session().mode(), PetStudioMode::edit);
    EXPECT_EQ(studio.session().phase(), PetStudioPhase::chatting);
    EXPECT_EQ(studio.session().editPersonaId(), "orvik");
    EXPECT_EQ(studio.session().draft().name, "小蓬");
    EXPECT_EQ(studio.session().draft().tone, "温柔");
    EXPECT_TRUE(studio.session().draft().extra.isEmpty());
    ASSERT_NE(studio.window(), nullptr);
    EXPECT_EQ(studio.window()->windowTitle(), "对话改人设");

    studio.showEdit(s, QStringLiteral("custom-mochi"));
    EXPECT_EQ(studio.session().editPersonaId(), "custom-mochi");
    EXPECT_EQ(studio.session().draft().name, "麻薯");
    EXPECT_EQ(studio.session().draft().character, "软糯");
    EXPECT_EQ(studio.session().draft().tone, "傲娇");

    // An id nobody has: empty texts and profile.
    studio.showEdit(s, QStringLiteral("custom-gone"));
    EXPECT_EQ(studio.session().draft(), PetStudioDraft{});
    EXPECT_EQ(studio.session().editPersonaId(), "custom-gone");

    studio.session().resetCreate();
    EXPECT_EQ(studio.session().mode(), PetStudioMode::create);
    EXPECT_EQ(studio.session().phase(), PetStudioPhase::needImage);
    EXPECT_FALSE(studio.session().editPersonaId());
    EXPECT_EQ(studio.session().draft(), PetStudioDraft{});
}
