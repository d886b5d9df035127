/*
 * Opens the studio for creating and editing through one controller and checks the window, the
 * session and the verdicts that result. showCreate() and showEdit() reuse a window that is open
 * and not minimised, and they share one session, so the tests call them in turn and look at what
 * carries over and what is replaced. The approval gate belongs to the store's pet maker, not to
 * the window: a test puts a waiting job there, closes or replaces the window, and reads the
 * answers the gate passed on.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "companion/Personas.h"
#include "jobs/PetMaker.h"
#include "store/PetStore.h"
#include "studio/PetStudioApprovalPanel.h"
#include "studio/PetStudioFooter.h"
#include "studio/PetStudioRootView.h"
#include "studio/PetStudioWindowController.h"
#include "support/StoreFixture.h"

using namespace orvik;

namespace {

class PetStudioWindowControllerTest : public test::StoreFixture {
protected:
    PetStudioWindowControllerTest() { quietDesktop(); }

    // A creation job waiting for the verdict on its styled image; every verdict it receives is kept.
    void waitForVerdict(PetStore& s) {
        // Answers are appended, not overwritten, so a job answered twice would show as a size of
        // 2.
        s.petMaker().approvalGate().install([this](ImageApprovalGate::Verdict v) { verdicts.push_back(v); });
        s.creation().setAwaitingImageApproval(true);
    }

    std::vector<ImageApprovalGate::Verdict> verdicts;
};

PetProfile profileWithTone(const QString& tone) {
    PetProfile p;
    p.tone = tone;
    // The note gives the profile something that must stay out of the draft: the edit test expects
    // extra to be empty although this list is not.
    p.extraNotes = {"不抄进草稿"};
    return p;
}

}  // namespace

TEST_F(PetStudioWindowControllerTest, OneWindowRetitledAndBroughtBackUntilItIsClosed) {
    PetStore& s = makeStore();
    PetStudioWindowController studio;
    EXPECT_EQ(studio.window(), nullptr);
    studio.showCreate(s);
    PetStudioRootView* first = studio.window();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), "新建桌面宠物");
    EXPECT_EQ(first->size(), QSize(520, 640));
    EXPECT_EQ(first->minimumSize(), QSize(420, 480));
    EXPECT_EQ(first->title()->text(), "对话造宠");
    EXPECT_TRUE(first->stepRail()->isVisibleTo(first));
    EXPECT_TRUE(first->changeImageButton()->isVisibleTo(first));

    // Editing while the window is open: the same window, retitled, without the rail and the photo button.
    studio.showEdit(s, std::nullopt);
    EXPECT_EQ(studio.window(), first);
    EXPECT_EQ(first->windowTitle(), "对话改人设");
    EXPECT_EQ(first->title()->text(), "对话改人设");
    EXPECT_EQ(first->subtitle()->text(), "用对话改性格与称呼等，立即生效。");
    EXPECT_FALSE(first->stepRail()->isVisibleTo(first));
    EXPECT_FALSE(first->changeImageButton()->isVisibleTo(first));

    // And back to a new pet in the same window.
    studio.showCreate(s);
    EXPECT_EQ(studio.window(), first);
    EXPECT_EQ(first->windowTitle(), "新建桌面宠物");
    EXPECT_TRUE(first->stepRail()->isVisibleTo(first));

    first->close();
    EXPECT_EQ(studio.window(), nullptr);
    studio.showCreate(s);
    EXPECT_NE(studio.window(), nullptr);
}

TEST_F(PetStudioWindowControllerTest, ClosingWhileTheJobWaitsAbandonsItOnce) {
    PetStore& s = makeStore();
    PetStudioWindowController studio;
    studio.showCreate(s);
    // The job starts waiting only after the window is open, so what counts is the state of the
    // gate at closing, not when the window was made.
    waitForVerdict(s);
    ASSERT_NE(studio.window(), nullptr);
    // Without a styled image to look at there is nothing to approve in the window; closing still answers.
    EXPECT_FALSE(studio.window()->footer()->approvalPanel()->isVisibleTo(studio.window()));
    studio.window()->close();
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0], ImageApprovalGate::Verdict::abandoned);
    EXPECT_FALSE(s.petMaker().approvalGate().isWaiting());
    // A later answer finds nobody waiting.
    s.answerImageApproval(ImageApprovalGate::Verdict::approved);
    EXPECT_EQ(verdicts.size(), 1u);

    // Closing while nothing waits answers nothing.
    studio.showCreate(s);
    studio.window()->close();
    EXPECT_EQ(verdicts.size(), 1u);
}

TEST_F(PetStudioWindowControllerTest, AMinimisedWindowIsReplacedAndItsEndAnswersNobody) {
    PetStore& s = makeStore();
    PetStudioWindowController studio;
    studio.showCreate(s);
    // A QPointer turns null when its widget is destroyed, which lets the deletion be checked
    // further down; a plain pointer would dangle.
    QPointer<PetStudioRootView> first = studio.window();
    ASSERT_NE(first, nullptr);
    waitForVerdict(s);
    first->showMinimized();

    studio.showCreate(s);
    PetStudioRootView* second = studio.window();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first.data());
    // The gate is looked at twice, here right after the replacement and again once the old window
    // is deleted, as either moment could have sent an abandoned verdict.
    EXPECT_TRUE(s.petMaker().approvalGate().isWaiting());
    settle();
    EXPECT_EQ(first, nullptr) << "the replaced window is deleted";
    EXPECT_TRUE(verdicts.empty());
    EXPECT_TRUE(s.petMaker().approvalGate().isWaiting());

    // The window on show still answers when it closes.
    second->close();
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0], ImageApprovalGate::Verdict::abandoned);
}

TEST_F(PetStudioWindowControllerTest, EditingTakesTheSelectedPetFromTheStoreAnotherFromItsFiles) {
    const OrvikPersona mochi{"custom-mochi", "麻薯", 2, "软糯", std::nullopt};
    Personas::setCustoms({mochi});
    // The two tones tell the sources apart: 傲娇 is saved to the files of custom-mochi, 温柔 is set on
    // the store's companion. The name and character in the draft come from the persona instead.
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
    // The draft equals a default one, so nothing of custom-mochi from the call before is left,
    // while the unknown id is kept as it was given.
    EXPECT_EQ(studio.session().draft(), PetStudioDraft{});
    EXPECT_EQ(studio.session().editPersonaId(), "custom-gone");

    studio.showCreate(s);
    EXPECT_EQ(studio.session().mode(), PetStudioMode::create);
    // A creation begins at needImage, where an edit begins at chatting, and the id of the last
    // edit is dropped.
    EXPECT_EQ(studio.session().phase(), PetStudioPhase::needImage);
    EXPECT_FALSE(studio.session().editPersonaId());
    EXPECT_EQ(studio.session().draft(), PetStudioDraft{});
}
