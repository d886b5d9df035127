#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include "platform/Appearance.h"
#include "store/PetStore.h"
#include "studio/PetStudioRootView.h"
#include "studio/PetStudioSession.h"
#include "support/StoreFixture.h"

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
