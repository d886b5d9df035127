#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>

#include "platform/Appearance.h"
#include "store/PetStore.h"
#include "studio/PetStudioChatView.h"
#include "studio/PetStudioRootView.h"
#include "studio/PetStudioSession.h"
#include "support/StoreFixture.h"
#include "ui/OrvikFilePicker.h"

using namespace orvik;

namespace {

class PetStudioRootViewTest : public test::StoreFixture {
protected:
    PetStudioRootViewTest() { quietDesktop(); }

    std::unique_ptr<PetStudioRootView> view(PetStore& s, Appearance appearance = Appearance::Dark) {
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
        p.drawEllipse(
            QRectF(size.width() * 0.2, size.height() * 0.15, size.width() * 0.6, size.height() * 0.7));
        return image;
    }

    static void save(PetStudioRootView& v, const QString& name) {
        const QString dir = QStringLiteral(ORVIK_BINARY_DIR) + "/test-artifacts/studio";
        QDir().mkpath(dir);
        (void)v.grab();  // the first picture lays the window out
        const QImage picture = v.grab().toImage();
        ASSERT_FALSE(picture.isNull());
        EXPECT_TRUE(picture.save(dir + "/" + name + ".png")) << name.toStdString();
    }

    static PetStyleOption option(const QString& name, const QString& blurb, int matting) {
        PetStyleOption o;
        o.name = name;
        o.blurb = blurb;
        o.prompt = name + " prompt";
        o.mattingScore = matting;
        return o;
    }

    PetStudioSession session;
};

using Role = PetStudioMessage::Role;

}  // namespace

TEST_F(PetStudioRootViewTest, CurrentStepLetsTheApprovalWinThenFollowsThePhase) {
    using Step = PetStudioRootView::Step;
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
    for (const auto& c : cases) {
        session.setPhase(c.phase);
        s.creation().setAwaitingImageApproval(c.awaiting);
        EXPECT_EQ(PetStudioRootView::currentStep(c.awaiting, c.phase), c.expected);
        EXPECT_EQ(v->stepRail()->current(), c.expected) << rawValue(c.phase).toStdString() << c.awaiting;
    }
    // Done: every step before the last is checked off.
    for (const auto& step : PetStudioStepRail::steps()) {
        EXPECT_EQ(v->stepRail()->shownSymbol(step.step),
                  step.step == Step::born ? QString("party.popper") : PetStudioStepRail::kDoneSymbol);
    }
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
    s.creation().setGenOutcome(GenOutcome{GenOutcome::Kind::failed, "渲染失败", false});
    auto v = view(s);
    EXPECT_EQ(session.phase(), PetStudioPhase::failed);
    EXPECT_EQ(session.errorText(), "渲染失败");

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
    ASSERT_TRUE(photo({64, 48}, Qt::red).save(picked));

    OrvikFilePicker::setNextFileName(std::nullopt);  // cancelled: nothing happens
    change->click();
    EXPECT_FALSE(session.sourceImageURL());

    OrvikFilePicker::setNextFileName(picked);
    change->click();
    ASSERT_TRUE(session.sourceImageURL());
    EXPECT_TRUE(session.sourceImageURL()->endsWith(".png")) << session.sourceImageURL()->toStdString();
    EXPECT_EQ(session.messages().value(0).text, PetStudioSession::kUploadMarker);
    EXPECT_EQ(session.phase(), PetStudioPhase::chatting);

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
    EXPECT_FALSE(chat->preview()->isVisibleTo(chat));
    session.setPreviewImage(photo({600, 300}, Qt::blue));
    EXPECT_TRUE(chat->preview()->isVisibleTo(chat));
    EXPECT_EQ(chat->preview()->pixmap().deviceIndependentSize().height(), 120);

    QList<PetStudioMessage> messages;
    for (int i = 0; i < 30; ++i) {
        messages << PetStudioMessage::make(i % 2 ? Role::user : Role::assistant,
                                           QStringLiteral("第 %1 句").arg(i));
    }
    messages << PetStudioMessage::make(Role::assistant, "<b>不是粗体</b>");
    session.setMessages(messages);
    settle();
    QScrollBar* bar = chat->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(chat->shownTexts().last(), "<b>不是粗体</b>");
    for (QLabel* label : chat->findChildren<QLabel*>("bubble")) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }

    // Scrolled up by the user, a new message brings the newest back into view.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(bar->value(), 0);
    messages << PetStudioMessage::make(Role::user, "最新的一句");
    session.setMessages(messages);
    settle();
    EXPECT_EQ(bar->value(), bar->maximum());

    EXPECT_FALSE(chat->thinking()->isVisibleTo(chat));
    session.setBusy(true);
    EXPECT_TRUE(chat->thinking()->isVisibleTo(chat));
}

// Pictures of the main moments, kept for people to look at.
TEST_F(PetStudioRootViewTest, Screenshots) {
    PetStore& s = makeStore();
    {
        session.resetCreate();
        session.setPhase(PetStudioPhase::chatting);
        session.setSourceImageURL(home.path() + "/photo.png");
        session.setPreviewImage(photo({300, 220}, QColor(120, 170, 220)));
        session.setMessages({
            PetStudioMessage::make(Role::assistant, "嗨！先给我一张参考图吧。"),
            PetStudioMessage::make(Role::user, PetStudioSession::kUploadMarker),
            PetStudioMessage::make(
                Role::assistant,
                "我看到一只戴红围巾的橘猫，正歪着头看镜头。你想让它是什么性格？叫什么名字？"),
            PetStudioMessage::make(Role::user, "叫麻薯，有点傲娇，但很黏人"),
        });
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
        auto light = view(s, Appearance::Light);
        save(*light, "chatting-light");
    }
    {
        session.setPhase(PetStudioPhase::generating);
        const QString styled = home.path() + "/styled.png";
        ASSERT_TRUE(photo({400, 400}, QColor(255, 255, 255)).save(styled));
        s.creation().setPreviewStyled(styled);
        s.creation().setAwaitingImageApproval(true);
        auto v = view(s);
        save(*v, "approval-dark");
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
    }
}
