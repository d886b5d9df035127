/*
 * Builds the studio window on a session and a store, changes those two, and reads back what the
 * step rail, the chat and the footer show. State flows one way in most tests, from the setters to
 * the widgets; the photo button is the case where a click travels back into the session. Checks of
 * plain state follow the setter directly, whereas checks of geometry first need the window shown
 * and the event loop run. Pictures of the window are saved for people and are not compared with
 * anything.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include "platform/Appearance.h"
#include "store/PetStore.h"
#include "studio/PetStudioApprovalPanel.h"
#include "studio/PetStudioChatView.h"
#include "studio/PetStudioFooter.h"
#include "studio/PetStudioRootView.h"
#include "studio/PetStudioSession.h"
#include "studio/PetStudioStyleSlot.h"
#include "support/StoreFixture.h"
#include "ui/BubbleText.h"
#include "ui/OrvikFilePicker.h"

using namespace orvik;

namespace {

// The session is a member here and the store belongs to the base fixture, so the session is
// destroyed first. The views are locals of the test bodies and go before both of them.
class PetStudioRootViewTest : public test::StoreFixture {
protected:
    PetStudioRootViewTest() { quietDesktop(); }

    // The session gets its store before the window is built on the two. A test may call this more
    // than once: the views then share one session, which is how dark and light windows of the same
    // state are made.
    std::unique_ptr<PetStudioRootView> view(PetStore& s, Appearance appearance = Appearance::dark) {
        session.setStore(&s);
        auto v =
            std::make_unique<PetStudioRootView>(session, s, AppearancePalette::forAppearance(appearance));
        v->resize(520, 640);
        return v;
    }

    // A picture like a photo: a round face on a coloured ground.
    static QImage photo(QSize size, QColor ground) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(ground);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(250, 220, 180));
        p.setPen(Qt::NoPen);
        // The ellipse leaves 20 % free at the left and right and 15 % at the top and bottom, so it
        // is centred. A 300 × 220 picture gets one of 180 × 154 at (60, 33).
        p.drawEllipse(
            QRectF(size.width() * 0.2, size.height() * 0.15, size.width() * 0.6, size.height() * 0.7));
        return image;
    }

    // The ASSERT leaves this helper only; the calling test goes on. A picture fails here if it is
    // empty or cannot be written, not because of how it looks.
    static void save(PetStudioRootView& v, const QString& name) {
        const QString dir = QStringLiteral(ORVIK_BINARY_DIR) + "/test-artifacts/studio";
        // Saving an image does not create missing folders, so the folder has to exist first.
        QDir().mkpath(dir);
        (void)v.grab();  // the first picture lays the window out
        const QImage picture = v.grab().toImage();
        ASSERT_FALSE(picture.isNull());
        EXPECT_TRUE(picture.save(dir + "/" + name + ".png")) << name.toStdString();
    }

    // A new pet in the chat about a photo, four messages in.
    void chattingWithPhoto() {
        // The reset comes first because it starts a new visit, and the setters then fill that
        // visit in. The path names a file that this helper does not write: the picture shown comes
        // from setPreviewImage, and no photo is read.
        session.resetCreate();
        session.setPhase(PetStudioPhase::chatting);
        session.setSourceImagePath(home.path() + "/photo.png");
        session.setPreviewImage(photo({300, 220}, QColor(120, 170, 220)));
        session.setMessages({
            PetStudioMessage::make(PetStudioMessage::Role::assistant, "嗨！先给我一张参考图吧。"),
            PetStudioMessage::make(PetStudioMessage::Role::user, PetStudioSession::kUploadMarker),
            PetStudioMessage::make(
                PetStudioMessage::Role::assistant,
                "我看到一只戴红围巾的橘猫，正歪着头看镜头。你想让它是什么性格？叫什么名字？"),
            PetStudioMessage::make(PetStudioMessage::Role::user, "叫麻薯，有点傲娇，但很黏人"),
        });
    }

    // The prompt differs from the name, so a widget that showed the wrong one of the two would
    // stand out in the pictures.
    static PetStyleOption option(const QString& name, const QString& blurb, int matting) {
        PetStyleOption o;
        o.name = name;
        o.blurb = blurb;
        o.prompt = name + " prompt";
        o.mattingScore = matting;
        return o;
    }

    // A test gets a fresh session, but within one test it is shared by the views and keeps its
    // state from block to block.
    PetStudioSession session;
};

using Role = PetStudioMessage::Role;

}  // namespace

TEST_F(PetStudioRootViewTest, CurrentStepLetsTheApprovalWinThenFollowsThePhase) {
    using Step = PetStudioRootView::Step;
    // A pending approval wins over the phase, even over done. Without one, ready and failed both
    // belong to the chat step, because the user goes on talking there, and previewImage belongs to
    // confirm.
    const struct {
        bool awaiting;
        PetStudioPhase phase;
        Step expected;
    } cases[] = {
        {true, PetStudioPhase::chatting, Step::confirm},
        {true, PetStudioPhase::done, Step::confirm},
        {false, PetStudioPhase::needImage, Step::photo},
        {false, PetStudioPhase::chatting, Step::chat},
        {false, PetStudioPhase::ready, Step::chat},
        {false, PetStudioPhase::failed, Step::chat},
        {false, PetStudioPhase::previewImage, Step::confirm},
        {false, PetStudioPhase::generating, Step::actions},
        {false, PetStudioPhase::done, Step::born},
    };
    PetStore& s = makeStore();
    auto v = view(s);
    // One window lives through all rows, so each row is also a change from the one before. The
    // rail is read without running the event loop, so it has to follow the session and the store
    // at once.
    for (const auto& c : cases) {
        session.setPhase(c.phase);
        s.creation().setAwaitingImageApproval(c.awaiting);
        // The mapping and the rail are checked separately: if only the second check fails, the
        // step was chosen correctly but the rail was not updated.
        EXPECT_EQ(PetStudioRootView::currentStep(c.awaiting, c.phase), c.expected);
        EXPECT_EQ(v->stepRail()->current(), c.expected) << rawValue(c.phase).toStdString() << c.awaiting;
    }
    // Done: every step before the last is checked off.
    for (const auto& step : PetStudioStepRail::steps()) {
        EXPECT_EQ(v->stepRail()->shownSymbol(step.step),
                  step.step == Step::born ? QString("party.popper") : PetStudioStepRail::kDoneSymbol);
    }
    // Going back from done takes the check marks away again. Only the steps before the chat stay
    // checked; the chat shows its own symbol and confirm is still to come.
    session.setPhase(PetStudioPhase::chatting);
    EXPECT_EQ(v->stepRail()->shownSymbol(Step::photo), PetStudioStepRail::kDoneSymbol);
    EXPECT_EQ(v->stepRail()->shownSymbol(Step::chat), "bubble.left.and.bubble.right");
    EXPECT_EQ(v->stepRail()->state(Step::chat), PetStudioStepRail::State::current);
    EXPECT_EQ(v->stepRail()->state(Step::confirm), PetStudioStepRail::State::upcoming);
}

TEST_F(PetStudioRootViewTest, TheOutcomeOnRecordWhenTheViewIsBuiltReachesTheSessionAndSoDoLaterOnes) {
    PetStore& s = makeStore();
    session.resetCreate();
    session.setPhase(PetStudioPhase::generating);
    // This outcome is recorded before the window exists, so no later change announces it. The
    // window has to read the outcome on record while it is built, or the session would stay in
    // generating.
    s.creation().setGenOutcome(GenOutcome{GenOutcome::Kind::failed, "渲染失败", false});
    auto v = view(s);
    EXPECT_EQ(session.phase(), PetStudioPhase::failed);
    EXPECT_EQ(session.errorText(), "渲染失败");

    // The first outcome ended the generating phase, and the session ignores outcomes outside it.
    // The phase is therefore set back before the second one, which arrives as a change while the
    // window is alive.
    session.setPhase(PetStudioPhase::generating);
    s.creation().setGenOutcome(GenOutcome{GenOutcome::Kind::imageRejected, {}, false});
    EXPECT_EQ(session.phase(), PetStudioPhase::chatting);
}

TEST_F(PetStudioRootViewTest, ThePickedPhotoReachesTheSessionAndTheButtonWaitsForTurns) {
    PetStore& s = makeStore();
    session.resetCreate();
    auto v = view(s);
    QPushButton* change = v->changeImageButton();
    const QString picked = home.path() + "/cat.png";
    // The file must be a real picture, since the session takes a photo only after it could be
    // read.
    ASSERT_TRUE(photo({64, 48}, Qt::red).save(picked));

    OrvikFilePicker::setNextFileName(std::nullopt);  // cancelled: nothing happens
    change->click();
    EXPECT_FALSE(session.sourceImagePath());

    OrvikFilePicker::setNextFileName(picked);
    change->click();
    // The click returns before the photo is taken. Waiting for the path alone would stop while the
    // guide's turn still runs, and the button checks below need a session that is not busy.
    ASSERT_TRUE(test::spinUntil([&] { return session.sourceImagePath().has_value() && !session.busy(); }));
    EXPECT_TRUE(session.sourceImagePath()->endsWith(".png")) << session.sourceImagePath()->toStdString();
    EXPECT_TRUE(std::any_of(session.messages().begin(), session.messages().end(),
                            [](const auto& m) { return m.text == PetStudioSession::kUploadMarker; }));
    EXPECT_EQ(session.phase(), PetStudioPhase::chatting);

    // Being busy and generating each disable the button on their own, so busy is cleared before
    // the phase is changed.
    session.setBusy(true);
    EXPECT_FALSE(change->isEnabled());
    session.setBusy(false);
    session.setPhase(PetStudioPhase::generating);
    EXPECT_FALSE(change->isEnabled());
    session.setPhase(PetStudioPhase::chatting);
    EXPECT_TRUE(change->isEnabled());
}

TEST_F(PetStudioRootViewTest, ChatShowsThePhotoTheMessagesAsPlainTextAndScrollsToTheNewest) {
    PetStore& s = makeStore();
    session.resetCreate();
    auto v = view(s);
    v->show();
    PetStudioChatView* chat = v->chat();
    // isVisibleTo asks whether the preview would show if the chat did, so the answer does not
    // depend on the state of the window itself.
    EXPECT_FALSE(chat->preview()->isVisibleTo(chat));
    session.setPreviewImage(photo({600, 300}, Qt::blue));
    EXPECT_TRUE(chat->preview()->isVisibleTo(chat));
    // The 600 × 300 photo is shown 120 high. The size is taken in device-independent units, so the
    // check also holds on a display with a pixel ratio above 1.
    EXPECT_EQ(chat->preview()->pixmap().deviceIndependentSize().height(), 120);

    QList<PetStudioMessage> messages;
    for (int i = 0; i < 30; ++i) {
        messages << PetStudioMessage::make(i % 2 ? Role::user : Role::assistant,
                                           QStringLiteral("第 %1 句").arg(i));
    }
    messages << PetStudioMessage::make(Role::assistant, "<b>不是粗体</b>");
    session.setMessages(messages);
    // The new bubbles must be laid out before the scroll range and position mean anything, so the
    // event loop runs first.
    settle();
    QScrollBar* bar = chat->verticalScrollBar();
    // Without a range the next check would hold trivially, as 0 equals 0.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(chat->shownTexts().last(), "<b>不是粗体</b>");
    EXPECT_EQ(chat->bubbleTexts().size(), messages.size()) << "plain-text bubbles, one per message";

    // Scrolled up by the user, a new message brings the newest back into view.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    // triggerAction emits actionTriggered as a scroll by the user does; a plain setValue would
    // not.
    EXPECT_EQ(bar->value(), 0);
    messages << PetStudioMessage::make(Role::user, "最新的一句");
    session.setMessages(messages);
    settle();
    EXPECT_EQ(bar->value(), bar->maximum());

    EXPECT_FALSE(chat->thinking()->isVisibleTo(chat));
    session.setBusy(true);
    EXPECT_TRUE(chat->thinking()->isVisibleTo(chat));
}

// A runaway guide reply (1.5 MB, one unbreakable word): the chat lays out only its start, and neither its
// bubble nor the user's copy of it runs out of the window.
TEST_F(PetStudioRootViewTest, AHugeMessageIsCutAndItsBubbleStaysWithinTheWindow) {
    PetStore& s = makeStore();
    session.resetCreate();
    auto v = view(s);
    v->show();
    // One word without a break opportunity tests the width as well as the amount of text: wrapping
    // at spaces alone could not keep it inside the window.
    const QString word(1500000, QLatin1Char('x'));
    session.setMessages({PetStudioMessage::make(Role::assistant, "你好\n再见"),
                         PetStudioMessage::make(Role::assistant, word),
                         PetStudioMessage::make(Role::user, word)});
    settle();
    (void)v->grab();
    PetStudioChatView* chat = v->chat();
    const QStringList shown = chat->shownTexts();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0], "你好\n再见");
    const BubbleText* twoLines = chat->bubbleTexts().first();
    EXPECT_GE(twoLines->height(), 2 * QFontMetrics(twoLines->textFont()).height())
        << "a line feed breaks the line";
    // The two prefix checks pin the cut exactly. The shown text must begin with cap letters x but
    // not with cap + 1, because the note about the cut follows there.
    const qsizetype cap = PetStudioChatView::kShownChars;
    for (const int i : {1, 2}) {
        EXPECT_TRUE(shown[i].startsWith(word.left(cap)));
        EXPECT_FALSE(shown[i].startsWith(word.left(cap + 1))) << "more than the cap is laid out";
        EXPECT_TRUE(shown[i].endsWith(QStringLiteral("（这条消息太长，这里只显示前 %1 个字）").arg(cap)));
    }
    for (BubbleText* text : chat->bubbleTexts()) {
        // Laid out at the widths the rows ask about, each time the cut text only: all of it together is
        // still less than the message once.
        EXPECT_LT(text->laidOutCharacters(), word.size());
        // The height is compared with what the text needs at the width it really got, so a bubble
        // sized for another width fails.
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "the end of the text is cut off";
    }
    const QRect window(QPoint(0, 0), v->size());
    const QList<QWidget*> frames = chat->findChildren<QWidget*>("bubbleFrame");
    ASSERT_EQ(frames.size(), 3);
    for (QWidget* frame : frames) {
        const QRect inWindow(frame->mapTo(v.get(), QPoint(0, 0)), frame->size());
        // The clamp leaves a value unchanged only when it lies within the window: a left edge of
        // 12 stays 12, while one of -5 becomes 0 and fails.
        EXPECT_EQ(inWindow.left(), std::clamp(inWindow.left(), 0, window.right()));
        // QRect::right() is the last pixel inside, while the mapped viewport width is the first
        // one beyond. A bubble that ends flush with the viewport is thus one below the limit.
        EXPECT_LE(inWindow.right(),
                  chat->viewport()->mapTo(v.get(), QPoint(chat->viewport()->width(), 0)).x())
            << "a bubble wider than the chat";
    }
    save(*v, "huge-message-dark");
}

// At the window's minimum size five suggestions scroll in a list instead of being squeezed into each other;
// the chat keeps room for more than one message at the normal size.
TEST_F(PetStudioRootViewTest, FiveStyleOptionsKeepTheirOwnPlaceAtTheMinimumSize) {
    PetStore& s = makeStore();
    chattingWithPhoto();
    PetStudioDraft draft;
    draft.name = "麻薯";
    draft.style = "水彩";
    session.setDraft(draft);
    session.setStyleSubject("戴红围巾的橘猫");
    session.setStyleOptions({option("水彩", "柔和的水彩晕染，边缘干净，适合大多数照片里的主体", 5),
                             option("像素风", "", 3),
                             option("厚涂", "厚重的笔触和高光，适合写实一点的形象", 4),
                             option("赛璐璐", "清晰的线条和平涂的颜色，像动画里的角色", 4),
                             option("黏土", "软软的黏土质感，边缘可能留一点脏", 2)});
    // A new window is built for each size, so the second layout cannot profit from the first.
    for (const QSize size : {QSize(420, 480), QSize(520, 640)}) {
        auto v = view(s);
        v->resize(size);
        v->show();
        settle();
        (void)v->grab();
        const QList<QPushButton*> buttons = v->footer()->styleSlot()->optionButtons();
        ASSERT_EQ(buttons.size(), 5);
        QList<QRect> rects;
        for (QPushButton* button : buttons) {
            // The positions are mapped to the window because rectangles relative to different
            // parents cannot be compared.
            rects << QRect(button->mapTo(v.get(), QPoint(0, 0)), button->size());
            EXPECT_GE(button->height(), button->heightForWidth(button->width()))
                << "squeezed at " << size.width();
        }
        // Each pair is compared once, ten pairs for five buttons. QRect::intersects needs a shared
        // pixel, so rows that merely touch are fine.
        for (int i = 0; i < rects.size(); ++i) {
            for (int j = i + 1; j < rects.size(); ++j) {
                EXPECT_FALSE(rects[i].intersects(rects[j]))
                    << "options " << i << " and " << j << " at " << size.width() << "x" << size.height();
            }
        }
        // The visible part of the list does not reach into the rows below it.
        QWidget* list = v->footer()->styleSlot()->optionList();
        // Buttons scrolled out of sight have positions beyond the list, so the list's own
        // rectangle is compared with the input field, not those of the buttons.
        const QRect listRect(list->mapTo(v.get(), QPoint(0, 0)), list->size());
        const QRect inputRect(v->footer()->inputField()->mapTo(v.get(), QPoint(0, 0)),
                              v->footer()->inputField()->size());
        EXPECT_FALSE(listRect.intersects(inputRect)) << size.width();
        if (size.height() == 640) {
            EXPECT_GE(v->chat()->viewport()->height(), 160) << "the chat keeps more than one message";
        }
        save(*v, QStringLiteral("five-options-%1x%2-dark").arg(size.width()).arg(size.height()));
    }
}

// Pictures of the main moments, kept for people to look at.
TEST_F(PetStudioRootViewTest, Screenshots) {
    // The blocks below run on one session and one store, so their order matters: the approval
    // block starts from the chat set up first, and the born block adds to its messages.
    PetStore& s = makeStore();
    {
        chattingWithPhoto();
        PetStudioDraft draft;
        draft.name = "麻薯";
        draft.personality = "傲娇又黏人";
        draft.style = "水彩";
        session.setDraft(draft);
        session.setStyleSubject("戴红围巾的橘猫");
        const QList<PetStyleOption> options{option("水彩", "柔和的水彩晕染，边缘干净", 5),
                                            option("像素风", "", 3),
                                            option("厚涂", "厚重的笔触和高光，适合写实一点的形象", 4)};
        session.setStyleOptions(options);
        session.setPickedStyle(options[0].id());
        auto v = view(s);
        save(*v, "chatting-dark");
        auto light = view(s, Appearance::light);
        save(*light, "chatting-light");
    }
    {
        session.setPhase(PetStudioPhase::generating);
        const QString styled = home.path() + "/styled.png";
        // The store is given a path, so this picture has to be on disk before the approval is
        // announced.
        ASSERT_TRUE(photo({400, 400}, QColor(255, 255, 255)).save(styled));
        s.creation().setPreviewStyled(styled);
        s.creation().setAwaitingImageApproval(true);
        auto v = view(s);
        // Taken at once, before the panel has its image, to catch the loading state. The wait that
        // follows then leads to the finished panel.
        save(*v, "approval-loading-dark");
        ASSERT_TRUE(test::spinUntil([&] { return !v->footer()->approvalPanel()->image().isNull(); }));
        save(*v, "approval-dark");
        // The approval wins over the phase, so it has to be withdrawn before the window can show
        // the progress.
        s.creation().setAwaitingImageApproval(false);
        s.creation().setGenProgress(QStringLiteral("正在生成动作：挥手（2/6）"));
        s.creation().setGenFraction(0.4);
        s.creation().setGenCompletedSets({"wave", "idle", "alert"});
        save(*v, "progress-dark");
    }
    {
        session.setPhase(PetStudioPhase::done);
        QList<PetStudioMessage> messages = session.messages();
        messages << PetStudioMessage::make(Role::assistant, "我是麻薯！以后请多关照～");
        session.setMessages(messages);
        auto v = view(s);
        save(*v, "born-dark");
    }
    {
        PetProfile profile;
        profile.tone = "温柔";
        session.resetEdit("orvik", "小蓬", "好奇心很强的小水母", profile);
        session.setMessages({PetStudioMessage::make(Role::assistant, "想给小蓬改点什么？性格、称呼都可以。"),
                             PetStudioMessage::make(Role::user, "以后叫我老板")});
        session.setInput("说话再活泼一点");
        auto v = view(s);
        save(*v, "edit-dark");
        auto light = view(s, Appearance::light);
        save(*light, "edit-light");
        // Both windows are still open, so one change to the session shows in both. Only the
        // assistant's opening line is left: this is an edit visit in which the user has said
        // nothing.
        session.setMessages(
            {PetStudioMessage::make(Role::assistant, "想给小蓬改点什么？性格、称呼都可以。")});
        save(*v, "edit-nothing-said-dark");
        save(*light, "edit-nothing-said-light");
    }
}
