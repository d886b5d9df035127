/*
 * Follows a studio conversation from the photo to the finished pet, with a real session and store
 * whose requests go to a fake cloud on loopback. Attaching a photo starts a guide turn and a style
 * request, replies fill the draft, and confirming hands that draft to a creation job or applies it
 * to an existing pet; the job's outcome then ends the phase. Since answers arrive through the
 * event loop, tests wait for request counts and state, and hold replies back to fix an order. The
 * static text rules and the support report are tested first, without a cloud.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPainter>
#include <QSysInfo>
#include <QThreadPool>

#include "cloud/OrvikAPI.h"
#include "companion/Personas.h"
#include "core/SettingKeys.h"
#include "jobs/JobRecords.h"
#include "platform/BuildInfo.h"
#include "studio/PetStudioSession.h"
#include "support/Await.h"
#include "support/FakeSubjectLift.h"
#include "support/Photos.h"
#include "support/ScopedEnv.h"
#include "support/StderrCapture.h"
#include "support/StoreFixture.h"
#include "support/TempHome.h"
#include "support/TestHttp.h"
#include "support/heif/HeicFile.h"

using namespace orvik;

// A blank style from the guide keeps the pick, and without a pick the guide's style is taken,
// trimmed. With both, the share of the guide's distinct characters that also occur in the pick
// decides: 0.8 or more counts as the guide repeating the pick in other words.
TEST(PetStudioSession, ResolveStyleKeepsAPickThatTheGuideMostlyRepeats) {
    const struct {
        const char* picked;
        const char* brief;
        bool hasPick;
        const char* expected;
    } cases[] = {
        {"水彩", " 像素风 ", false, "像素风"},
        {" 水彩 ", "  ", true, "水彩"},
        {"", "像素风", true, "像素风"},
        {"水彩", "", false, "水彩"},
        // 4 of the guide's 5 distinct characters are in the pick: exactly 0.8 keeps it.
        {"柔和水彩画风", "柔和水彩风格", true, "柔和水彩画风"},
        // 3 of 4 switch.
        {"水彩画风", "水彩插图", true, "水彩插图"},
        // Repeats count once: 2 distinct characters, both in the pick.
        {"水彩", "水水彩彩", true, "水彩"},
        // A family emoji is one character: 4 of 5, where code points would give 4 of 8.
        {"猫狗鸟鱼", "👨‍👩‍👧猫狗鸟鱼", true, "猫狗鸟鱼"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PetStudioSession::resolveStyle(QString::fromUtf8(c.picked), QString::fromUtf8(c.brief),
                                                 c.hasPick),
                  QString::fromUtf8(c.expected))
            << c.picked << " / " << c.brief;
    }
}

TEST(PetStudioSession, StylesRefreshUnlessTheStyleIsBlankOrKeepsThePhoto) {
    EXPECT_TRUE(PetStudioSession::shouldAutoRefreshStyles(" 水彩 "));
    // The phrases count inside a longer text too: the last sample names a pixel style, yet it asks
    // to stay true to the reference photo, so no new suggestions are fetched.
    for (const char* style : {"", " \n", "请保持原样", "忠实参考图的像素风"}) {
        EXPECT_FALSE(PetStudioSession::shouldAutoRefreshStyles(QString::fromUtf8(style))) << style;
    }
}

// The report reads the finished actions from the pet's folder, so the files are laid out in a
// temporary home before the test body runs.
class PetStudioDiagnostics : public ::testing::Test {
protected:
    PetStudioDiagnostics() {
        // Complete sets made out of order, and one that is still short of frames.
        for (const char* set : {"wave", "alert", "idle"}) {
            // The files hold three letters and no image data, which shows that a set is judged by
            // its frame files and not by decoding them.
            for (int i = 0; i < FrameSetInventory::kMinCompleteFrames; ++i) {
                home.write(QStringLiteral(".orvik/pets/custom-a/%1/%2.png").arg(set).arg(i), "png");
            }
        }
        home.write(".orvik/pets/custom-a/sleep/0.png", "png");
    }

    // Version, build and system are taken from the same sources as the report uses, so the
    // expected text holds for any build and machine. It ends with a line feed, while the whole
    // report does not.
    static QString header(const char* phase, const char* mode) {
        return QStringLiteral("OrvikPal 诊断信息\n版本: ") + BuildInfo::version() + " (build " +
               BuildInfo::build() + ")  " + QSysInfo::prettyProductName() + "\n阶段: " + phase +
               "  模式: " + mode + "\n";
    }

    test::TempHome home;
};

TEST_F(PetStudioDiagnostics, FiveLinesWithoutCheckpointOrErrors) {
    PetStudioSession::DiagnosticsState state;
    state.phase = PetStudioPhase::chatting;
    state.selectedPersonaId = "custom-a";
    // An error that is set but empty leaves its line out, just like one that is not set.
    state.errorText = "";
    state.genError = "";
    EXPECT_EQ(PetStudioSession::diagnosticsText(state),
              header("chatting", "create") + "宠物: custom-a\n已完成动作: alert, idle, wave");

    // A pet without a folder of frames gets the word for none. Above, the sets came back sorted by
    // name although they were made as wave, alert, idle.
    state.selectedPersonaId = "orvik";
    EXPECT_EQ(PetStudioSession::diagnosticsText(state),
              header("chatting", "create") + "宠物: orvik\n已完成动作: 无");
}

TEST_F(PetStudioDiagnostics, EditModeReportsTheEditedPetWithCheckpointAndErrors) {
    PetGenCheckpoint checkpoint;
    checkpoint.fingerprint = "fp";
    checkpoint.personaId = "custom-a";
    checkpoint.stage = "pack_done";
    // This writes the checkpoint.json in the folder of custom-a, the file that is overwritten
    // further down.
    JobRecords::save(checkpoint);

    PetStudioSession::DiagnosticsState state;
    state.phase = PetStudioPhase::failed;
    state.mode = PetStudioMode::edit;
    // The two ids differ on purpose: in edit mode the report must name the pet being edited, not
    // the selected one.
    state.editPersonaId = "custom-a";
    state.selectedPersonaId = "orvik";
    state.errorText = "引导失败";
    state.genError = "生成超时";
    EXPECT_EQ(
        PetStudioSession::diagnosticsText(state),
        header("failed", "edit") +
            "宠物: custom-a\n已完成动作: alert, idle, wave\n检查点: stage=pack_done\n会话错误: 引导失败\n"
            "生成错误: 生成超时");

    // A checkpoint that is not one leaves its line out.
    home.write(".orvik/pets/custom-a/checkpoint.json", R"({"stage":"pack_done"})");
    // The overwritten checkpoint has a stage but no fingerprint and no pet id, so it does not
    // count. The session error goes as well, and the generation error must still get its own line.
    state.errorText.reset();
    EXPECT_EQ(PetStudioSession::diagnosticsText(state),
              header("failed", "edit") + "宠物: custom-a\n已完成动作: alert, idle, wave\n生成错误: 生成超时");
}

namespace {

using test::FakeCloud;
using test::spinUntil;
using Reply = test::FakeHttpServer::Reply;

QString str(const char* text) {
    return QString::fromUtf8(text);
}

// A reply whose body waits until the test calls proceed() on the server.
Reply heldJson(const QJsonObject& body) {
    Reply reply;
    // The request is counted when it arrives, although its answer is still withheld. A test can
    // wait for the count, change the session, and only then release the answer.
    reply.pieces = {
        test::FakeHttpServer::Piece::heldBack(QJsonDocument(body).toJson(QJsonDocument::Compact))};
    reply.header("Content-Type", "application/json");
    return reply;
}

// A session bound to a store against the loopback cloud, with an in-memory keychain and a segmentation that
// finds the middle of every picture.
class StudioSession : public test::StoreFixture {
protected:
    // The store has to exist before the session can be given it. The lift's region is the middle
    // 16 × 16 of the 32 × 32 pictures that photo() writes.
    StudioSession() {
        quietDesktop();
        makeStore();
        session.setStore(store.get());
        session.setAuthSession(&auth());
        session.setSubjectLift(std::make_shared<test::FakeSubjectLift>(QRegion(8, 8, 16, 16)));
    }
    // The body runs before the session and the base fixture are destroyed, so the sign-in it ends
    // still exists.
    ~StudioSession() override { auth().logout(); }

    // A picture file in the temporary home.
    QString photo(const QString& name, const QColor& color) {
        // A plain colour is enough here. Pictures of different colours encode to different data,
        // which lets a test tell from a request which photo it carried.
        QImage image(32, 32, QImage::Format_RGB32);
        image.fill(color);
        const QString path = home.path() + "/" + name;
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    // Signed in, with the fake cloud's sign-in server as the one that refreshes tokens.
    void signIn(const QJsonObject& claims) {
        cloud.bootstrap = QJsonObject{{"auth", QJsonObject{{"issuer", cloud.issuer()}}}};
        // The configuration must be fetched before signing in. A token refresh then reaches the
        // fake cloud, where the tests count it under /oauth/token.
        test::await(cloudConfig.refresh(cloud.base(), test::http().general));
        signInWith(claims);
    }

    // A create visit whose welcome line has come, with a photo whose guide turn and style request ended.
    void startWithPhoto(const QString& path) {
        session.resetCreate();
        // The welcome line is awaited first because a message that comes before it makes the
        // session drop it, and the tests rely on it being the first text.
        ASSERT_TRUE(spinUntil([&] { return session.messages().size() == 1; }));
        session.attachImage(path);
        ASSERT_TRUE(spinUntil([&] {
            return !session.busy() && !session.stylesLoading() && cloud.count("/api/pet/guide") > 0;
        }));
    }

    // Sends the text and waits for the turn to end.
    void say(const QString& text) {
        // The count taken beforehand makes the wait specific to this message; a turn that ended
        // earlier cannot satisfy it. The text must be one the session really sends, since a
        // refused one raises no count and the wait would run out.
        const int before = cloud.count("/api/pet/guide");
        session.setInput(text);
        session.sendUser();
        ASSERT_TRUE(spinUntil([&] { return !session.busy() && cloud.count("/api/pet/guide") > before; }));
    }

    QStringList texts() const {
        QStringList out;
        for (const PetStudioMessage& m : session.messages()) {
            out << m.text;
        }
        return out;
    }

    // Declared in the derived class, so it is destroyed before the store that the base fixture
    // holds and that it points to.
    PetStudioSession session;
};

// The chat in the form the guide receives it, for comparing whole requests with the session's own
// messages.
QJsonArray chatOf(const QList<PetStudioMessage>& messages) {
    QJsonArray out;
    for (const PetStudioMessage& m : messages) {
        out.append(QJsonObject{{"role", rawValue(m.role)}, {"content", m.text}});
    }
    return out;
}

}  // namespace

TEST_F(StudioSession, APhotoStartsAGuideTurnAboutItAndStyleSuggestions) {
    const QString path = photo("cat.png", Qt::red);
    startWithPhoto(path);

    EXPECT_EQ(session.phase(), PetStudioPhase::chatting);
    EXPECT_EQ(session.sourceImagePath(), path);
    EXPECT_FALSE(session.previewImage().isNull());
    ASSERT_TRUE(session.imageDataURL());
    EXPECT_TRUE(session.imageDataURL()->startsWith("data:image/jpeg;base64,"));
    EXPECT_EQ(texts(),
              (QStringList{"line for studio_welcome", str("（已上传参考图）"), str("告诉我它的名字吧")}));

    const QJsonObject guide = cloud.lastBody("/api/pet/guide");
    EXPECT_EQ(guide.value("mode").toString(), "create");
    EXPECT_EQ(guide.value("imageDataUrl").toString(), *session.imageDataURL());
    EXPECT_FALSE(guide.value("forceClose").toBool());
    // The request left before its answer was added, so it holds the first two messages, the
    // welcome line and the upload marker, but not the third one in the chat by now.
    EXPECT_EQ(guide.value("messages").toArray(), chatOf(session.messages().mid(0, 2)));

    // The draft is empty: the style request carries no hint.
    ASSERT_EQ(cloud.count("/api/pet/styles"), 1);
    const QJsonObject styles = cloud.lastBody("/api/pet/styles");
    EXPECT_EQ(styles.value("imageDataUrl").toString(), *session.imageDataURL());
    EXPECT_FALSE(styles.contains("hint"));
    EXPECT_EQ(session.styleSubject(), str("一只橘猫"));
    ASSERT_EQ(session.styleOptions().size(), 2);
    EXPECT_EQ(session.styleOptions()[0].prompt, "watercolor pet");

    // A later message goes without the photo, and the whole chat with it.
    say(str("叫它团子"));
    const QJsonObject next = cloud.lastBody("/api/pet/guide");
    EXPECT_FALSE(next.contains("imageDataUrl"));
    // The welcome line, the upload marker, the guide's first answer and the new message make four.
    // The answer to this turn is not among them.
    EXPECT_EQ(next.value("messages").toArray().size(), 4);
}

// The reader's allocation limit is lowered so that a small photo stands for a camera's 40 megapixels, which
// is read at a reduced size; a file that is no picture is refused with a clear error and changes nothing.
TEST_F(StudioSession, APhotoCountsOnlyOnceItCouldBeRead) {
    // 1600 × 1200 pixels at 4 bytes are 7,680,000 bytes, about 7.3 MB. At half the size in each
    // direction it is a quarter of that, about 1.8 MB, which fits under the limit.
    const test::AllocationLimit limit(2);  // MB; 1600 × 1200 needs 7.3
    QImage large(1600, 1200, QImage::Format_RGB32);
    large.fill(QColor(200, 120, 40));
    const QString jpeg = home.path() + "/large.jpg";
    ASSERT_TRUE(large.save(jpeg, "JPEG"));
    const QString notAPicture = home.write("notes.jpg", "not a picture");
    const QString unreadable =
        str("这张图片读不出来（格式不支持、文件损坏或尺寸太大），请换一张 JPG 或 PNG 照片。");

    session.resetCreate();
    ASSERT_TRUE(spinUntil([&] { return session.messages().size() == 1; }));
    session.attachImage(notAPicture);
    ASSERT_TRUE(spinUntil([&] { return !session.busy(); }));
    EXPECT_EQ(session.errorText(), unreadable);
    EXPECT_EQ(session.phase(), PetStudioPhase::needImage) << "the step rail stays at the photo";
    EXPECT_FALSE(session.sourceImagePath());
    EXPECT_FALSE(texts().contains(str("（已上传参考图）")));
    // A count of zero proves something only after a wrongly started request has had time to
    // arrive, hence the settling first.
    test::settle();
    EXPECT_EQ(cloud.count("/api/pet/guide"), 0);
    EXPECT_EQ(cloud.count("/api/pet/styles"), 0);

    session.attachImage(jpeg);
    ASSERT_TRUE(spinUntil([&] { return !session.busy() && cloud.count("/api/pet/guide") == 1; }));
    // A photo that could be read also clears the error left by the refused file.
    EXPECT_FALSE(session.errorText());
    EXPECT_EQ(session.phase(), PetStudioPhase::chatting);
    EXPECT_EQ(session.previewImage().size(), QSize(800, 600));
    ASSERT_TRUE(session.imageDataURL());
    EXPECT_EQ(cloud.lastBody("/api/pet/guide").value("imageDataUrl").toString(), *session.imageDataURL());
    EXPECT_EQ(texts().count(str("（已上传参考图）")), 1);

    // Another photo that cannot be read leaves the one the conversation is about.
    session.attachImage(notAPicture);
    ASSERT_TRUE(spinUntil([&] { return !session.busy(); }));
    EXPECT_EQ(session.errorText(), unreadable);
    // Path, marker count and guide count are checked together: a refused photo must neither
    // replace the old one nor add a message nor start a turn.
    EXPECT_EQ(session.sourceImagePath(), jpeg);
    EXPECT_EQ(texts().count(str("（已上传参考图）")), 1);
    EXPECT_EQ(cloud.count("/api/pet/guide"), 1);
}

// Photos that cannot be what the user meant: one cut short while it was still being copied or synced (libjpeg
// would fill the rest with grey), one that is no picture whatever it is called. Each is refused with the text
// of any unreadable photo, and nothing of it reaches the chat or the cloud.
TEST_F(StudioSession, APhotoCutShortOrNotAPictureIsRefused) {
    // Noise compresses badly, so the file grows large enough to be cut in the middle of its
    // picture data and not just at its end.
    const QImage noise = test::noisePhoto();
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(noise.save(&buffer, "JPEG"));
    }
    // Guarantees that the first 20 KiB used below are less than half of the file. With a small
    // file the cut copy could be complete and the row would test nothing.
    ASSERT_GT(jpeg.size(), 40 * 1024);
    const QByteArray heic = test::heicFile(noise.scaled(160, 120), 6);
    ASSERT_FALSE(heic.isEmpty());
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"syncing.jpg", jpeg.left(20 * 1024)},
        {"syncing.heic", heic.left(heic.size() * 2 / 3)},
        {"notes.heic", "not a picture"},
    };
    const QString unreadable =
        str("这张图片读不出来（格式不支持、文件损坏或尺寸太大），请换一张 JPG 或 PNG 照片。");
    session.resetCreate();
    ASSERT_TRUE(spinUntil([&] { return session.messages().size() == 1; }));
    // The rows share one visit. That works because a refused photo leaves nothing behind, which
    // the checks in each row confirm.
    for (const auto& c : cases) {
        session.attachImage(home.write(c.name, c.bytes));
        ASSERT_TRUE(spinUntil([&] { return !session.busy(); })) << c.name;
        EXPECT_EQ(session.errorText(), unreadable) << c.name;
        EXPECT_EQ(session.phase(), PetStudioPhase::needImage) << c.name;
        EXPECT_FALSE(session.sourceImagePath()) << c.name;
        EXPECT_TRUE(session.previewImage().isNull()) << c.name;
        EXPECT_FALSE(texts().contains(str("（已上传参考图）"))) << c.name;
    }
    test::settle();
    EXPECT_EQ(cloud.count("/api/pet/guide"), 0);
    EXPECT_EQ(cloud.count("/api/pet/styles"), 0);
}

// A phone's photo as it saves one: HEIC, 3024 × 4032 taken upright, stored 4032 × 3024 and turned by the
// file's irot. The allocation limit is lowered so that it stands for one too large to decode whole.
TEST_F(StudioSession, APhonesHeicPhotoArrivesUprightAtTheReducedSize) {
    // 3024 × 4032 pixels at 4 bytes are 48,771,072 bytes, about 46.5 MB. The halved preview of
    // 1512 × 2016 takes about 11.6 MB and stays below the limit.
    const test::AllocationLimit limit(16);  // MB; the whole photo needs 46.5
    // Red above, blue below, so that a turn shows.
    QImage upright(3024, 4032, QImage::Format_RGB32);
    upright.fill(Qt::blue);
    QPainter(&upright).fillRect(0, 0, 3024, 2016, Qt::red);
    const QByteArray heic = test::heicFile(upright, 6);
    ASSERT_FALSE(heic.isEmpty());
    const QString path = home.write("IMG_0001.HEIC", heic);
    // Both samples lie on the middle column, at a quarter and at three quarters of the height. A
    // picture on its head swaps the colours, and one on its side has the border between them
    // upright. The wide thresholds leave room for lossy coding.
    const auto redAboveBlue = [](const QImage& image) {
        const QColor top = image.pixelColor(image.width() / 2, image.height() / 4);
        const QColor bottom = image.pixelColor(image.width() / 2, image.height() * 3 / 4);
        return top.red() > 200 && top.blue() < 60 && bottom.blue() > 200 && bottom.red() < 60;
    };

    startWithPhoto(path);
    EXPECT_FALSE(session.errorText());
    EXPECT_EQ(session.phase(), PetStudioPhase::chatting);
    EXPECT_EQ(session.sourceImagePath(), path);
    EXPECT_EQ(session.previewImage().size(), QSize(1512, 2016));
    EXPECT_TRUE(redAboveBlue(session.previewImage()));
    ASSERT_TRUE(session.imageDataURL());
    const QString prefix = "data:image/jpeg;base64,";
    ASSERT_TRUE(session.imageDataURL()->startsWith(prefix));
    // The picture sent to the guide is decoded again and checked by itself, since a correct
    // preview says nothing about it.
    const QImage sent =
        QImage::fromData(QByteArray::fromBase64(session.imageDataURL()->mid(prefix.size()).toLatin1()));
    // The copy for the guide has its own size: its long side is 2048, and 2048 × 3 / 4 gives 1536.
    EXPECT_EQ(sent.size(), QSize(1536, 2048));
    EXPECT_TRUE(redAboveBlue(sent));
    EXPECT_EQ(cloud.lastBody("/api/pet/guide").value("imageDataUrl").toString(), *session.imageDataURL());
    EXPECT_EQ(texts().count(str("（已上传参考图）")), 1);
}

TEST_F(StudioSession, GuideDraftsMergeWithoutErasingAndReadyAddsTheNotice) {
    startWithPhoto(photo("cat.png", Qt::red));
    cloud.server().onSequence(
        "POST", "/api/pet/guide",
        {Reply::json({{"reply", str("好名字！<<BRIEF>>{\"name\":\"团子\",\"personality\":\"黏人\","
                                    "\"outfit\":\"红围巾\",\"style\":\"\"}<<END>>")}}),
         Reply::json({{"reply", str("记下了<<BRIEF>>{\"name\":\"\",\"extra\":\"圆脸\"}<<END>>[READY]")}})});
    // The first answer fills name, personality and outfit. The second has an empty name and an
    // extra note: the empty name must not erase the one already there, and the note is added
    // beside the rest.
    say(str("叫它团子"));
    say(str("圆脸"));

    EXPECT_EQ(session.draft().name, str("团子"));
    EXPECT_EQ(session.draft().personality, str("黏人"));
    EXPECT_EQ(session.draft().outfit, str("红围巾"));
    EXPECT_EQ(session.draft().extra, str("圆脸"));
    EXPECT_EQ(session.phase(), PetStudioPhase::ready);
    // The notice comes after the guide's own text as a message of its own, and neither the brief
    // nor the marker appears in the chat.
    EXPECT_EQ(texts().mid(texts().size() - 2),
              (QStringList{str("记下了"), str("可以开始生成了。确认无误后点下方「开始生成」。")}));
    EXPECT_FALSE(session.errorText());

    // Another message leaves ready.
    cloud.server().on("POST", "/api/pet/guide", Reply::json({{"reply", str("嗯")}}));
    say(str("再想想"));
    EXPECT_EQ(session.phase(), PetStudioPhase::chatting);
}

TEST_F(StudioSession, AReadyMarkerWithoutSettingsKeepsThePhase) {
    startWithPhoto(photo("cat.png", Qt::red));
    cloud.server().on("POST", "/api/pet/guide", Reply::json({{"reply", "[READY]"}}));
    // The draft is still empty here, as the guide has sent no brief. The words ask to begin, so
    // the request carries forceClose, which the first turn about a photo did not.
    say(str("开始吧"));
    EXPECT_TRUE(cloud.lastBody("/api/pet/guide").value("forceClose").toBool());
    EXPECT_EQ(session.phase(), PetStudioPhase::chatting);
    EXPECT_EQ(session.errorText(), str("向导说可以开始了但没给出设定——请再确认一句。（不兜底，不猜。）"));
    EXPECT_EQ(texts().last(), str("开始吧")) << "neither an empty reply nor a notice is shown";
}

// Extra notes alone are settings: blank ones too, which leave the soul empty.
TEST_F(StudioSession, ABareReadyMarkerSetsReadyWhenTheDraftHoldsOnlyExtraNotes) {
    for (const char* extra : {"圆脸", " "}) {
        startWithPhoto(photo("cat.png", Qt::red));
        PetStudioDraft draft;
        draft.extra = str(extra);
        // The draft is set directly, so the bare marker meets settings from earlier in the
        // conversation and the reply need not repeat them. A single space counts as settings here,
        // while canGenerateNow refuses the same draft in its own table.
        session.setDraft(draft);
        cloud.server().on("POST", "/api/pet/guide", Reply::json({{"reply", "[READY]"}}));
        say(str("就这样"));
        EXPECT_EQ(session.phase(), PetStudioPhase::ready) << extra;
        EXPECT_FALSE(session.errorText()) << extra;
        EXPECT_EQ(texts().last(), str("可以开始生成了。确认无误后点下方「开始生成」。")) << extra;
    }
}

// Each obstacle is met alone. Blank text is ignored without an error, a missing photo gives one,
// and a running turn makes the session wait silently. In the last two cases the typed text stays
// in the input; it is cleared only when the message goes out.
TEST_F(StudioSession, SendingNeedsTextAPhotoAndNoRunningTurn) {
    session.resetCreate();
    session.setInput("   ");
    session.sendUser();
    EXPECT_FALSE(session.errorText());

    session.setInput(str("你好"));
    session.sendUser();
    EXPECT_EQ(session.errorText(), str("请先上传参考图。"));
    EXPECT_EQ(session.input(), str("你好"));
    test::settle();
    EXPECT_EQ(cloud.count("/api/pet/guide"), 0);

    // Setting the path skips reading the photo and the guide turn that attaching it would start,
    // so the single request counted at the end is the one for this message.
    session.setSourceImagePath(photo("cat.png", Qt::red));
    session.setBusy(true);
    session.sendUser();
    EXPECT_EQ(session.input(), str("你好"));
    session.setBusy(false);
    session.sendUser();
    EXPECT_TRUE(session.input().isEmpty());
    EXPECT_TRUE(spinUntil([&] { return !session.busy(); }));
    EXPECT_EQ(cloud.count("/api/pet/guide"), 1);
}

class GuideRetry : public StudioSession {
protected:
    // A turn of one message after the refusals queued for the guide.
    void turn() {
        // The photo path is set directly and not attached, so one turn means one message. Requests
        // beyond the first can then come only from a retry.
        session.resetCreate();
        session.setSourceImagePath(photo("cat.png", Qt::red));
        session.setInput(str("叫它团子"));
        session.sendUser();
        ASSERT_TRUE(spinUntil([&] { return !session.busy(); }));
    }
};

TEST_F(GuideRetry, ARefusedSessionIsRetriedOnceAfterARefresh) {
    signIn({{"sub", "user-1"}, {"ol_access", "granted"}});
    // One refusal is queued. The session renews its token, which shows as the one call to
    // /oauth/token, and sends the turn again; that second request gets the normal answer.
    cloud.refuseNext("/api/pet/guide", 401, {{"error", "invalid token"}});
    turn();
    const auto requests = cloud.requests("/api/pet/guide");
    ASSERT_EQ(requests.size(), 2);
    // The repeated request holds the same chat: the user's message must not be added a second time
    // for the retry.
    EXPECT_EQ(requests[1].json().value("messages"), requests[0].json().value("messages"));
    EXPECT_EQ(cloud.count("/oauth/token"), 1);
    EXPECT_FALSE(session.errorText());
    EXPECT_EQ(texts().last(), str("告诉我它的名字吧"));
}

TEST_F(GuideRetry, EachFailureHasItsText) {
    // Two refusals use up the one retry, so the user is asked to send again; a single one is
    // repaired without any text. Without a sign-in there is nothing to renew, so the first 401 is
    // final. A 500 is not retried, and of these failures it is the one that is logged.
    const struct {
        bool signedIn;
        int refusals;
        int status;
        QJsonObject body;
        int guideRequests;
        const char* error;
    } cases[] = {
        {true, 2, 401, {{"error", "invalid token"}}, 2, "登录状态刚过期，已尝试恢复。请再发一次。"},
        {true, 1, 401, {{"error", "login_required"}}, 2, nullptr},
        {false, 1, 401, {}, 1, "登录已过期，请在设置 → 账号重新登录后继续。"},
        {false,
         1,
         500,
         {{"message", "模型睡着了"}},
         1,
         "向导暂时不可用：模型睡着了（后台已记录，可稍后重试）"},
    };
    for (const auto& c : cases) {
        // Starts each row signed out, so a token from the row before cannot help the next one.
        auth().logout();
        if (c.signedIn) {
            signIn({{"sub", "user-1"}, {"ol_access", "granted"}});
        }
        // The counts compared below are absolute, so the requests of earlier rows are removed
        // first.
        cloud.server().clearRequests();
        cloud.refuseNext("/api/pet/guide", c.status, c.body, c.refusals);
        test::StderrCapture stderrText;
        turn();
        EXPECT_EQ(cloud.count("/api/pet/guide"), c.guideRequests) << c.status;
        EXPECT_EQ(session.errorText(), c.error ? std::optional(str(c.error)) : std::nullopt) << c.status;
        EXPECT_FALSE(session.busy());
        EXPECT_EQ(stderrText.text().contains("[PetStudio] guide fail: "), c.status == 500) << c.status;
    }
}

TEST_F(GuideRetry, AnotherFailureLogsOnlyTheDescription) {
    cloud.refuseNext("/api/pet/guide", 503, {{"message", "忙"}});
    test::StderrCapture stderrText;
    turn();
    EXPECT_TRUE(stderrText.text().contains(QString("[PetStudio] guide fail: 忙\n").toUtf8()));
    // The user's words must stay out of the log even when the turn that carried them fails.
    EXPECT_FALSE(stderrText.text().contains(QString("叫它团子").toUtf8()));
}

TEST_F(GuideRetry, AwayFromLoopbackTheGuideNeedsASignedInAccountWithAccess) {
    // Loopback needs no account. Elsewhere a sign-in is required, plus access from either the
    // token's claim or the account's own grant; the last row shows that the grant without a
    // sign-in is not enough. A host that only begins with localhost does not count as loopback.
    const struct {
        const char* base;
        bool signedIn;
        bool olAccess;
        bool accountGranted;
        bool sent;
    } cases[] = {
        {nullptr, false, false, false, true},  // the fake cloud's loopback address
        {"http://localhost:1", false, false, false, true},
        {"https://localhost.evil.net", false, false, false, false},
        {"https://cloud.example.com", true, false, false, false},
        {"https://cloud.example.com", true, true, false, true},
        {"https://cloud.example.com", true, false, true, true},
        {"https://cloud.example.com", false, false, true, false},
    };
    for (const auto& c : cases) {
        auth().logout();
        if (c.signedIn) {
            QJsonObject claims{{"sub", "user-1"}};
            if (c.olAccess) {
                claims.insert("ol_access", "granted");
            }
            signIn(claims);
        }
        store->account().setProductAccessGranted(c.accountGranted);
        // The store's client keeps the fake cloud; only the address the check reads changes.
        std::optional<test::ScopedEnv> base;
        if (c.base) {
            // The variable lives as long as the optional, which is made anew for each row, so one
            // row's address does not leak into the next.
            base.emplace("ORVIKPAL_API_URL", QByteArray(c.base));
        }
        // Requests add up over the rows, so each row is judged by the difference.
        const int before = cloud.count("/api/pet/guide");
        turn();
        EXPECT_EQ(cloud.count("/api/pet/guide") - before, c.sent ? 1 : 0) << (c.base ? c.base : "loopback");
        EXPECT_EQ(session.errorText(), c.sent ? std::nullopt : std::optional(str("请先登录并完成功能开通。")))
            << (c.base ? c.base : "loopback");
    }
}

TEST_F(StudioSession, ATurnAnsweredAfterAResetLeavesTheNewConversationAlone) {
    int served = 0;
    // Both turns are held back, so the test decides when each ends. The counter gives them
    // different texts, which shows whose answer reached the chat.
    cloud.server().onHandler("POST", "/api/pet/guide", [&served](const auto&) {
        return heldJson({{"reply", ++served == 1 ? str("旧的回答") : str("新的回答")}});
    });
    session.resetCreate();
    ASSERT_TRUE(spinUntil([&] { return session.messages().size() == 1; }));
    session.attachImage(photo("old.png", Qt::red));
    ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/pet/guide") == 1; }));

    // The old turn is still unanswered at this point. The reset must cut it off from the session,
    // since its answer will arrive later all the same.
    session.resetCreate();
    ASSERT_TRUE(spinUntil([&] { return session.messages().size() == 1; }));
    session.attachImage(photo("new.png", Qt::blue));
    // Attaching makes the session busy at once, before the photo has been read.
    ASSERT_TRUE(session.busy());
    // Only the old turn waits now: the new photo is still being read.
    cloud.server().proceed();
    ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/pet/guide") == 2; }));
    test::settle();
    // The old turn's end must not clear the busy flag of the new one; otherwise a second message
    // could be sent while the new turn runs.
    EXPECT_TRUE(session.busy()) << "the new turn still runs";
    EXPECT_FALSE(texts().contains(str("旧的回答")));
    EXPECT_FALSE(session.errorText());

    cloud.server().proceed();
    ASSERT_TRUE(spinUntil([&] { return !session.busy(); }));
    EXPECT_EQ(texts(), (QStringList{"line for studio_welcome", str("（已上传参考图）"), str("新的回答")}));
}

TEST_F(StudioSession, AWelcomeLineIsDroppedAfterAModeSwitchOrAFirstMessage) {
    // Lines for an edit visit fail here, so a welcome text in the chat could only come from a
    // create visit.
    cloud.server().onHandler("POST", "/api/pet/line", [](const auto& r) {
        const QString kind = r.json().value("kind").toString();
        return kind == "studio_welcome" ? heldJson({{"line", "welcome"}})
                                        : Reply::json(500, {{"message", "no"}});
    });
    session.resetCreate();
    ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/pet/line") == 1; }));
    session.resetEdit("custom-a", str("团子"), str("黏人"), PetProfile{});
    ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/pet/line") == 2; }));
    cloud.server().proceed();
    // No open connection means that the released answer has been sent. The settling after it gives
    // the session its chance to add the line wrongly before the chat is checked.
    ASSERT_TRUE(spinUntil([&] { return cloud.server().openConnections() == 0; }));
    test::settle();
    EXPECT_TRUE(session.messages().isEmpty()) << "the create welcome reached the edit visit";

    session.resetCreate();
    ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/pet/line") == 3; }));
    session.attachImage(photo("cat.png", Qt::red));
    // The marker is in the chat before the welcome line is released, so the line comes too late
    // even though the visit is still the same.
    ASSERT_TRUE(spinUntil([&] { return !session.messages().isEmpty(); })) << "the photo was taken";
    cloud.server().proceed();
    ASSERT_TRUE(spinUntil([&] { return !session.busy() && cloud.server().openConnections() == 0; }));
    test::settle();
    // Two lines could have slipped in, the one from the abandoned visit and the one from this
    // visit that the photo overtook. The upload marker being first rules out both.
    EXPECT_FALSE(texts().contains("welcome")) << "the first visit's line or this visit's";
    EXPECT_EQ(texts().first(), str("（已上传参考图）"));
}

TEST_F(StudioSession, AWelcomeLineCarriesOnlyTheStoredSignIn) {
    // Signed out since the client last held a token: the welcome request must not carry the old one.
    for (const bool edit : {false, true}) {
        // The client still holds a token although no sign-in is stored. The loop plants it again
        // for the second kind of visit, in case the first one cleared it.
        store->api().setAccessToken(QStringLiteral("left-over"));
        const int before = cloud.count("/api/pet/line");
        if (edit) {
            session.resetEdit("custom-a", str("团子"), str("黏人"), PetProfile{});
        } else {
            session.resetCreate();
        }
        ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/pet/line") == before + 1; }));
        const auto seen = cloud.server().last("/api/pet/line");
        EXPECT_FALSE(seen.hasHeader("authorization")) << "edit " << edit;
        // The token could travel in the body as well as in the header, so both places are checked.
        EXPECT_FALSE(seen.json().contains("accessToken")) << "edit " << edit;
    }
}

TEST_F(StudioSession, StyleRequestsFollowTheHint) {
    startWithPhoto(photo("cat.png", Qt::red));
    ASSERT_EQ(cloud.count("/api/pet/styles"), 1);

    // A style and extra notes from the guide ask again with both as the hint; the same hint does not.
    cloud.server().on(
        "POST", "/api/pet/guide",
        Reply::json({{"reply", str("好<<BRIEF>>{\"style\":\"水彩\",\"extra\":\"圆脸\"}<<END>>")}}));
    say(str("水彩吧"));
    ASSERT_TRUE(spinUntil([&] { return !session.stylesLoading() && cloud.count("/api/pet/styles") == 2; }));
    // The hint joins the draft's style and extra notes with a full-width semicolon. It is
    // remembered after a success, and a later turn that leads to the same hint sends no new
    // request.
    EXPECT_EQ(cloud.lastBody("/api/pet/styles").value("hint").toString(), str("水彩；圆脸"));
    EXPECT_EQ(session.styleHintUsed(), str("水彩；圆脸"));
    say(str("就这样"));
    test::settle();
    EXPECT_EQ(cloud.count("/api/pet/styles"), 2);

    // A pick is cleared by new suggestions; a failure keeps the options and the pick.
    const PetStyleOption first = session.styleOptions().first();
    session.setPickedStyle(first.id());
    // Cut to one because an answer of the fake cloud brings two: the size then shows whether the
    // old list was kept or replaced.
    session.setStyleOptions(session.styleOptions().mid(0, 1));
    // The changed note makes the hint differ from the one used last. The copy keeps the style,
    // which the retry's hint further down depends on.
    session.setDraft([&] {
        PetStudioDraft d = session.draft();
        d.extra = str("大眼睛");
        return d;
    }());
    cloud.refuseNext("/api/pet/styles", 500, {{"message", str("风格服务忙")}});
    test::await(session.loadStyles());
    EXPECT_EQ(session.styleError(), str("风格服务忙"));
    EXPECT_EQ(session.styleOptions().size(), 1);
    EXPECT_EQ(session.pickedStyle(), first.id());
    // A failed request does not count as using its hint, so the older one stays on record.
    EXPECT_EQ(session.styleHintUsed(), str("水彩；圆脸"));

    session.retryStyles();
    // The error goes as soon as the retry starts, before its answer is in.
    EXPECT_FALSE(session.styleError());
    ASSERT_TRUE(spinUntil([&] { return !session.stylesLoading(); }));
    // The photo, the first hint, the refused request and the retry make four.
    EXPECT_EQ(cloud.count("/api/pet/styles"), 4);
    EXPECT_EQ(cloud.lastBody("/api/pet/styles").value("hint").toString(), str("水彩；大眼睛"));
    EXPECT_EQ(session.styleOptions().size(), 2);
    EXPECT_FALSE(session.pickedStyle());
    EXPECT_EQ(session.draft().style, str("水彩")) << "the draft's style is not touched";
}

TEST_F(StudioSession, AnOldPhotosStylesAreDroppedAndTheNewPhotoGetsItsOwn) {
    int served = 0;
    // The first request is held back and answered with the old subject, later ones are answered at
    // once with the new one. The counter rises as the options are built, so the comparisons after
    // it already see the new value.
    cloud.server().onHandler("POST", "/api/pet/styles", [&served](const auto&) {
        const QJsonArray options{QJsonObject{{"name", ++served == 1 ? "旧" : "新"}, {"prompt", "p"}}};
        const QJsonObject body{{"subject", served == 1 ? "old" : "new"}, {"options", options}};
        return served == 1 ? heldJson(body) : Reply::json(body);
    });
    session.resetCreate();
    session.attachImage(photo("old.png", Qt::red));
    // The guide turn is over while the style request is still held, so the second photo can be
    // attached with the first one's styles under way.
    ASSERT_TRUE(spinUntil([&] { return !session.busy() && served == 1; }));
    const QString oldData = session.imageDataURL().value_or("");

    session.attachImage(photo("new.png", QColor(10, 200, 30)));
    ASSERT_TRUE(spinUntil([&] { return !session.busy(); }));
    EXPECT_TRUE(session.stylesLoading()) << "the old request still runs";
    // The old answer is released after the photo has changed. The session must throw it away and
    // then ask again for the new photo, which brings the counter to 2.
    cloud.server().proceed();
    ASSERT_TRUE(spinUntil([&] { return served == 2 && !session.stylesLoading(); }));
    EXPECT_EQ(session.styleSubject(), "new");
    ASSERT_EQ(session.styleOptions().size(), 1);
    EXPECT_EQ(session.styleOptions()[0].name, str("新"));
    EXPECT_EQ(cloud.lastBody("/api/pet/styles").value("imageDataUrl").toString(), *session.imageDataURL());
    // Shows that the two photos differ as data. If they were equal, the check before this one
    // could not tell which of them was sent.
    EXPECT_NE(*session.imageDataURL(), oldData);
}

TEST_F(StudioSession, APickSetsTheStyleAndTellsTheGuide) {
    // The two scores lie on either side of the limit: 3 adds the warning about untidy edges, 4
    // does not.
    const PetStyleOption rough{str("水彩"), "", str("watercolor pet"), 3, ""};
    const PetStyleOption clean{str("像素"), "", str("pixel art pet"), 4, ""};
    const QString caution = str("（我知道这个风格边缘可能留脏，我接受）");
    // The chat text gives just the name, the guide text adds the option's prompt, and the warning
    // is appended to both alike.
    EXPECT_EQ(PetStudioSession::pickTexts(rough).message, str("画风就用「水彩」") + caution);
    EXPECT_EQ(PetStudioSession::pickTexts(rough).guideText,
              str("我选了画风：水彩 —— watercolor pet。") + caution);
    EXPECT_EQ(PetStudioSession::pickTexts(clean).message, str("画风就用「像素」"));
    EXPECT_EQ(PetStudioSession::pickTexts(clean).guideText, str("我选了画风：像素 —— pixel art pet。"));

    startWithPhoto(photo("cat.png", Qt::red));
    // Picking a style sends a message of its own, and text typed but not sent is dropped with it.
    session.setInput(str("没发出去的话"));
    session.pickStyle(rough);
    EXPECT_TRUE(session.input().isEmpty());
    EXPECT_EQ(session.pickedStyle(), rough.id());
    // The draft takes the option's prompt, not the name the user sees.
    EXPECT_EQ(session.draft().style, "watercolor pet");
    EXPECT_EQ(texts().last(), str("画风就用「水彩」") + caution);
    ASSERT_TRUE(spinUntil([&] { return !session.busy() && cloud.count("/api/pet/guide") == 2; }));
    EXPECT_EQ(cloud.lastBody("/api/pet/guide").value("messages").toArray().last().toObject().value("content"),
              str("画风就用「水彩」") + caution);
}

TEST_F(StudioSession, CanGenerateNowNeedsAPhotoSomethingSaidAndSomeSettings) {
    const auto user = [](const char* text) {
        return PetStudioMessage::make(PetStudioMessage::Role::user, str(text));
    };
    PetStudioDraft named;
    named.name = str("团子");
    PetStudioDraft styled;
    styled.style = str("水彩");
    PetStudioDraft soulful;
    soulful.character = str(" 黏人 ");
    PetStudioDraft blank;
    blank.extra = " ";
    // The upload marker is a user message but does not count as something said; a picked style
    // makes up for that. A greeting from the assistant does not count either. The draft must hold
    // something that is not blank, and an edit needs no photo.
    const struct {
        PetStudioMode mode;
        bool photo;
        QList<PetStudioMessage> messages;
        bool picked;
        PetStudioDraft draft;
        bool expected;
    } cases[] = {
        {PetStudioMode::create, true, {user("（已上传参考图）")}, false, named, false},
        {PetStudioMode::create, true, {user("（已上传参考图）"), user("叫它团子")}, false, named, true},
        {PetStudioMode::create, false, {user("叫它团子")}, false, named, false},
        {PetStudioMode::create, true, {user("（已上传参考图）")}, true, styled, true},
        {PetStudioMode::create, true, {user("嗨")}, false, soulful, true},
        {PetStudioMode::create, true, {user("嗨")}, false, blank, false},
        {PetStudioMode::create,
         true,
         {PetStudioMessage::make(PetStudioMessage::Role::assistant, "hi")},
         false,
         named,
         false},
        {PetStudioMode::edit, false, {user("改一下")}, false, named, true},
    };
    int row = 0;
    for (const auto& c : cases) {
        session.setMode(c.mode);
        // The path is one that the test does not write: here it matters that a photo is set, not
        // that the file can be read.
        session.setSourceImagePath(c.photo ? std::optional<QString>("/tmp/p.png") : std::nullopt);
        session.setMessages(c.messages);
        session.setPickedStyle(c.picked ? std::optional<QString>("id") : std::nullopt);
        session.setDraft(c.draft);
        EXPECT_EQ(session.canGenerateNow(), c.expected) << "row " << row;
        ++row;
    }
}

// Replaces the step that starts the store's creation job, so the tests see what would be handed
// over without running the job. The steps before it, the checks and the avatar, still run for
// real.
class StudioHandOff : public StudioSession {
protected:
    StudioHandOff() {
        session.setJobStarter([this](PetStore& s, const PetStudioSession::JobRequest& request) {
            EXPECT_EQ(&s, store.get());
            started << request;
        });
    }

    // A create session with this photo and draft, ready to press start.
    void prepare(const std::optional<QString>& photoPath, const PetStudioDraft& draft) {
        session.resetCreate();
        session.setSourceImagePath(photoPath);
        session.setDraft(draft);
        // Set last because the reset puts the visit back to its start. The path is set directly,
        // so no guide turn runs beside the test.
        session.setPhase(PetStudioPhase::ready);
    }

    QList<PetStudioSession::JobRequest> started;
};

TEST_F(StudioHandOff, StartMakesTheAvatarAndHandsTheDraftToTheJob) {
    const QString path = photo("cat.png", Qt::red);
    PetStudioDraft draft;
    draft.name = str("团子");
    draft.style = str("水彩");
    draft.personality = str("黏人");
    // Must not appear in the request: the personality is filled, and the character is used only in
    // its place.
    draft.character = str("不该用上");
    draft.extra = str("圆脸");
    draft.outfit = str("红围巾");
    draft.actionWishes = str("打滚");
    prepare(path, draft);
    session.setErrorText(str("旧错误"));
    session.setNoticeText(str("旧提示"));

    session.confirmAndRun();
    // The phase changes and the old texts go within the call itself. The job comes later, after
    // the avatar has been made, which is why the next step waits.
    EXPECT_EQ(session.phase(), PetStudioPhase::generating);
    EXPECT_FALSE(session.errorText());
    EXPECT_FALSE(session.noticeText());
    ASSERT_TRUE(spinUntil([&] { return !started.isEmpty(); }));
    const PetStudioSession::JobRequest& job = started.first();
    EXPECT_EQ(job.name, str("团子"));
    EXPECT_EQ(job.style, str("水彩"));
    EXPECT_EQ(job.personality, str("黏人"));
    EXPECT_EQ(job.extra, str("圆脸"));
    EXPECT_EQ(job.sourceImage, path);
    EXPECT_EQ(job.outfit, str("红围巾"));
    EXPECT_EQ(job.actionWishes, str("打滚"));
    ASSERT_TRUE(job.avatarPath);
    EXPECT_TRUE(QFileInfo(*job.avatarPath).fileName().startsWith("avatar-"));
    const QImage avatar(*job.avatarPath, "PNG");
    // The avatar has a size of its own, although the photo is only 32 × 32.
    EXPECT_EQ(avatar.size(), QSize(120, 120));
}

TEST_F(StudioHandOff, StartChecksThePhotoAndTheSettings) {
    const QString path = photo("cat.png", Qt::red);
    const QString notAPicture = home.write("notes.png", "not a picture");
    PetStudioDraft styleOnly;
    styleOnly.style = str("水彩");
    PetStudioDraft blankExtra;
    blankExtra.extra = " ";
    PetStudioDraft characterOnly;
    characterOnly.character = str("黏人");
    PetStudioDraft nameOnly;
    nameOnly.name = str("团子");
    const QString noSettings = str("还没有确认的设定——先跟向导聊出「当前完整设定」，说『通过』后再生成。");
    // A style, a blank note or a character is enough to start, but a name alone sends the user
    // back to the chat. A missing photo stops the start and leaves the phase at ready, while one
    // that cannot be read only costs the avatar.
    const struct {
        std::optional<QString> photo;
        PetStudioDraft draft;
        PetStudioPhase phase;
        std::optional<QString> error;
        std::optional<QString> personality;  // none: no job
        bool avatar;
    } cases[] = {
        {path, styleOnly, PetStudioPhase::generating, std::nullopt, QString(), true},
        {path, blankExtra, PetStudioPhase::generating, std::nullopt, QString(), true},
        {path, characterOnly, PetStudioPhase::generating, std::nullopt, str("黏人"), true},
        {notAPicture, styleOnly, PetStudioPhase::generating, std::nullopt, QString(), false},
        {std::nullopt, styleOnly, PetStudioPhase::ready, str("缺少参考图。"), std::nullopt, false},
        {path, nameOnly, PetStudioPhase::chatting, noSettings, std::nullopt, false},
    };
    int row = 0;
    for (const auto& c : cases) {
        // Requests of earlier rows would satisfy the wait below at once.
        started.clear();
        prepare(c.photo, c.draft);
        session.confirmAndRun();
        EXPECT_EQ(session.phase(), c.phase) << "row " << row;
        EXPECT_EQ(session.errorText(), c.error) << "row " << row;
        if (c.personality) {
            ASSERT_TRUE(spinUntil([&] { return !started.isEmpty(); })) << "row " << row;
            EXPECT_EQ(started.first().personality, *c.personality) << "row " << row;
            EXPECT_EQ(started.first().avatarPath.has_value(), c.avatar) << "row " << row;
        } else {
            test::settle();
            EXPECT_TRUE(started.isEmpty()) << "row " << row;
        }
        ++row;
    }
}

TEST_F(StudioHandOff, WithoutAStoreStartDoesNothing) {
    PetStudioSession alone;
    alone.setSourceImagePath(photo("cat.png", Qt::red));
    alone.setErrorText(str("旧错误"));
    alone.confirmAndRun();
    // The phase is that of a fresh session, and the old error is still there: without a store the
    // call returns before it changes anything.
    EXPECT_EQ(alone.phase(), PetStudioPhase::needImage);
    EXPECT_EQ(alone.errorText(), str("旧错误"));
}

TEST_F(StudioHandOff, AResetWhileTheAvatarIsMadeStartsNoJob) {
    PetStudioDraft draft;
    draft.style = str("水彩");
    prepare(photo("cat.png", Qt::red), draft);
    session.confirmAndRun();
    // Comes right after the start, so the avatar belongs to a visit that no longer exists when it
    // is finished.
    session.resetCreate();
    test::settle();
    // A job could start only once the avatar is done. The pool is drained so that the work has
    // really ended, and the settling after it delivers what the work posted to the event loop.
    QThreadPool::globalInstance()->waitForDone();
    test::settle();
    EXPECT_TRUE(started.isEmpty());
}

TEST_F(StudioSession, StartHandsTheDraftToTheStoresCreationJob) {
    PetStudioDraft draft;
    draft.name = str("团子");
    draft.style = str("水彩");
    session.resetCreate();
    session.setSourceImagePath(photo("cat.png", Qt::red));
    session.setDraft(draft);
    // The flag keeps a rise once seen. Reading the fraction in the wait could miss it if the job
    // ends and the value falls back in between.
    bool started = false;
    QObject::connect(&store->creation(), &CreationState::genFractionChanged,
                     [&] { started = started || store->creation().genFraction() > 0; });
    session.confirmAndRun();
    EXPECT_TRUE(spinUntil([&] { return started; }));
}

TEST_F(StudioSession, AnEditUpdatesThePetAndItsProfile) {
    Personas::setCustoms({OrvikPersona{"custom-a", str("旧名"), 2, str("旧性格"), std::nullopt}});
    PetProfile stored;
    stored.tone = str("温柔");
    stored.selfName = str("本喵");
    stored.extraNotes = {str("怕打雷")};
    ASSERT_TRUE(PetProfileStore::save(stored, "custom-a"));
    // Another pet is selected, so its profile serves as a control for the edit of custom-a.
    const PetProfile selectedBefore = store->companion().profile();

    // The first pass repeats a note the profile already has, which must not be stored twice; the
    // second brings a new one, which is appended. The tone is left empty in both and must keep its
    // stored value.
    for (const char* extra : {"怕打雷", "爱吃鱼"}) {
        session.resetEdit("custom-a", str("旧名"), str("旧性格"), stored);
        PetStudioDraft draft = session.draft();
        draft.name = str("新名");
        draft.personality = str("活泼");
        draft.tone = str("");
        draft.userTitle = str("老板");
        draft.extra = str(extra);
        session.setDraft(draft);
        // Nothing was said to the guide in this visit. The draft differing from the pet as opened
        // is enough to apply it.
        session.confirmAndRun();
        EXPECT_EQ(session.phase(), PetStudioPhase::done);
        EXPECT_EQ(texts().last(), str("已更新设定。关闭窗口即可，对话里马上生效。"));
    }
    const PetProfile written = PetProfileStore::load("custom-a");
    EXPECT_EQ(written.tone, str("温柔"));
    EXPECT_EQ(written.userTitle, str("老板"));
    EXPECT_EQ(written.selfName, str("本喵"));
    // Two passes leave two notes: the known one once, then the new one.
    EXPECT_EQ(written.extraNotes, (QStringList{str("怕打雷"), str("爱吃鱼")}));
    EXPECT_EQ(store->companion().profile(), selectedBefore)
        << "the selected pet's conversation is not touched";
    const QList<OrvikPersona> customs = Personas::customs();
    const auto edited =
        std::find_if(customs.begin(), customs.end(), [](const auto& p) { return p.id == "custom-a"; });
    ASSERT_NE(edited, customs.end());
    EXPECT_EQ(edited->name, str("新名"));
    // The character is the new personality and the extra note of the last pass, joined by a
    // full-width comma. The first pass's note is gone from it, whereas the profile keeps both.
    EXPECT_EQ(edited->character, str("活泼，爱吃鱼"));
}

TEST_F(StudioSession, EditingTheSelectedPetGoesThroughTheStore) {
    // For the selected pet both copies have to change, the one the running conversation uses and
    // the one on disk. The edit of another pet above leaves the first of them alone.
    const QString id = store->companion().persona().id;
    session.resetEdit(id, store->companion().persona().name, store->companion().persona().character,
                      store->companion().profile());
    PetStudioDraft draft = session.draft();
    draft.userTitle = str("老板");
    session.setDraft(draft);
    session.confirmAndRun();
    EXPECT_EQ(store->companion().profile().userTitle, str("老板"));
    EXPECT_EQ(PetProfileStore::load(id).userTitle, str("老板"));
}

// Once the guide has answered what the user said, the edit applies even when the answer changed nothing, and
// fields the draft leaves empty keep what the profile holds.
TEST_F(StudioSession, OneAnsweredMessageAfterTheResetMakesTheEditApplicable) {
    Personas::setCustoms({OrvikPersona{"custom-a", str("团子"), 2, str("黏人"), std::nullopt}});
    // The profile's fields are filled so that erasing one would show when the whole profile is
    // compared after the edit.
    PetProfile stored;
    stored.tone = str("温柔");
    stored.userTitle = str("主人");
    stored.selfName = str("本喵");
    stored.relationship = str("伙伴");
    stored.proactivity = str("少说话");
    stored.extraNotes = {str("怕打雷")};
    ASSERT_TRUE(PetProfileStore::save(stored, "custom-a"));
    // None of the three answers changes the draft in effect: one has no brief, one repeats known
    // values, and one has only empty fields. The edit must still be accepted, since the turn
    // itself was answered.
    const struct {
        const char* why;
        const char* reply;
    } cases[] = {
        {"no brief", "好的，都记下了"},
        {"a brief that repeats the pet as opened",
         R"(好<<BRIEF>>{"name":"团子","tone":"温柔","selfName":"本喵"}<<END>>)"},
        {"a brief of empty fields",
         R"(好<<BRIEF>>{"name":"","tone":"","userTitle":"","selfName":"","relationship":"","proactivity":""}<<END>>)"},
    };
    for (const auto& c : cases) {
        cloud.server().on("POST", "/api/pet/guide", Reply::json({{"reply", str(c.reply)}}));
        session.resetEdit("custom-a", str("团子"), str("黏人"), stored);
        // At this point the draft equals the pet as opened, so there is nothing to apply until a
        // message has been answered.
        EXPECT_FALSE(session.canGenerateNow()) << c.why << ": nothing said yet";
        say(str("就这样，不用改了"));
        ASSERT_FALSE(session.errorText()) << c.why;
        EXPECT_TRUE(session.canGenerateNow()) << c.why;
        session.confirmAndRun();
        EXPECT_EQ(session.phase(), PetStudioPhase::done) << c.why;
        EXPECT_FALSE(session.errorText()) << c.why;
        EXPECT_EQ(texts().last(), str("已更新设定。关闭窗口即可，对话里马上生效。")) << c.why;
        // Compares the profile as a whole, so a field blanked by an empty value in the draft is
        // caught, whichever it is.
        EXPECT_EQ(PetProfileStore::load("custom-a"), stored) << c.why;
        const std::optional<OrvikPersona> pet = Personas::findCustom("custom-a");
        ASSERT_TRUE(pet) << c.why;
        EXPECT_EQ(pet->name, str("团子")) << c.why;
        EXPECT_EQ(pet->character, str("黏人")) << c.why;
    }
}

// A turn that did not get through leaves the draft without what the user last asked for: no apply, and no
// report of one, until a later turn is answered.
TEST_F(StudioSession, AnEditWhoseLastGuideTurnFailedIsNeitherAppliedNorReportedAsSaved) {
    const QString id = store->companion().persona().id;
    const PetProfile before = store->companion().profile();
    const QString profileFile = home.file(".orvik/pets/" + id + "/profile.json");
    const QString saved = str("已更新设定。关闭窗口即可，对话里马上生效。");
    // The file must be missing at the start; otherwise its existence later would not show whether
    // the edit wrote it.
    ASSERT_FALSE(QFileInfo::exists(profileFile));
    session.resetEdit(id, store->companion().persona().name, store->companion().persona().character, before);
    cloud.refuseNext("/api/pet/guide", 500, {{"message", str("忙")}});
    say(str("以后叫我老板"));
    ASSERT_TRUE(session.errorText());

    EXPECT_FALSE(session.canGenerateNow()) << "the apply button stays disabled";
    // Confirming is tried even though the button would be disabled: the call has to refuse by
    // itself, with a text that says why.
    session.confirmAndRun();
    EXPECT_EQ(session.phase(), PetStudioPhase::chatting);
    EXPECT_EQ(session.errorText(), str("还没有要应用的改动——先跟向导说说想改什么。"));
    EXPECT_FALSE(texts().contains(saved));
    EXPECT_FALSE(QFileInfo::exists(profileFile)) << "no profile of blanks";
    EXPECT_EQ(store->companion().profile(), before);

    // An answered turn, then one that fails: the earlier draft is not applied in place of the later wish.
    cloud.server().onSequence("POST", "/api/pet/guide",
                              {Reply::json({{"reply", str("好<<BRIEF>>{\"userTitle\":\"老板\"}<<END>>")}}),
                               Reply::json(500, {{"message", str("忙")}})});
    say(str("以后叫我老板"));
    EXPECT_TRUE(session.canGenerateNow());
    // The draft still holds the title from the answered turn. Applying it now would report success
    // although the rename the user asked for last is not in it.
    say(str("再改个名叫新名字"));
    ASSERT_TRUE(session.errorText());
    EXPECT_FALSE(session.canGenerateNow());
    session.confirmAndRun();
    EXPECT_EQ(session.phase(), PetStudioPhase::chatting);
    EXPECT_FALSE(texts().contains(saved));
    EXPECT_EQ(store->companion().profile(), before);

    // A new visit with a rename only: applied, and still no profile file.
    cloud.server().on("POST", "/api/pet/guide",
                      Reply::json({{"reply", str("好<<BRIEF>>{\"name\":\"新名字\"}<<END>>")}}));
    // A new visit forgets the failed turn, so one answered message is enough again.
    session.resetEdit(id, store->companion().persona().name, store->companion().persona().character, before);
    say(str("改名叫新名字"));
    EXPECT_TRUE(session.canGenerateNow());
    session.confirmAndRun();
    EXPECT_EQ(session.phase(), PetStudioPhase::done);
    EXPECT_EQ(texts().last(), saved);
    // The name belongs to the pet and not to its profile, so a rename alone must not leave a
    // profile file behind.
    EXPECT_FALSE(QFileInfo::exists(profileFile));
}

TEST_F(StudioSession, OutcomesEndTheRunningCreation) {
    const QString rejected =
        str("那张形象已丢弃。直接说想怎么改（比如「西装换成灰色、头再大一点」），改好再点「开始生成」。");
    using Kind = GenOutcome::Kind;
    // The rows begin with both an error and a notice in place, so that keeping a text can be told
    // from clearing it. An abandoned creation changes nothing. A failure with the flag set still
    // ends in done but shows its error; without the flag it ends in failed.
    const struct {
        GenOutcome outcome;
        PetStudioPhase phase;
        std::optional<QString> error;
        std::optional<QString> notice;
    } cases[] = {
        {{Kind::succeeded, "", false}, PetStudioPhase::done, std::nullopt, str("提示")},
        {{Kind::imageRejected, "", false}, PetStudioPhase::chatting, std::nullopt, rejected},
        {{Kind::abandoned, "", false}, PetStudioPhase::generating, str("错误"), str("提示")},
        {{Kind::failed, str("动作没做完"), true}, PetStudioPhase::done, str("动作没做完"), str("提示")},
        {{Kind::failed, str("形象失败"), false}, PetStudioPhase::failed, str("形象失败"), str("提示")},
    };
    for (const auto& c : cases) {
        // The phase, the error and the notice are all set anew after the reset, because the row
        // before has changed them.
        session.resetCreate();
        session.setPhase(PetStudioPhase::generating);
        session.setErrorText(str("错误"));
        session.setNoticeText(str("提示"));
        session.handleGenOutcome(c.outcome);
        EXPECT_EQ(session.phase(), c.phase) << int(c.outcome.kind);
        EXPECT_EQ(session.errorText(), c.error) << int(c.outcome.kind);
        EXPECT_EQ(session.noticeText(), c.notice) << int(c.outcome.kind);
    }

    // Only a running creation of a create visit listens.
    const GenOutcome failed{Kind::failed, str("x"), false};
    session.resetCreate();
    session.setPhase(PetStudioPhase::chatting);
    session.handleGenOutcome(failed);
    EXPECT_EQ(session.phase(), PetStudioPhase::chatting);
    session.setPhase(PetStudioPhase::generating);
    // No outcome on record is not an end: the creation keeps running.
    session.handleGenOutcome(std::nullopt);
    EXPECT_EQ(session.phase(), PetStudioPhase::generating);
    // The phase is still generating, so the mode is the one thing that makes the session ignore
    // this failure.
    session.setMode(PetStudioMode::edit);
    session.handleGenOutcome(failed);
    EXPECT_EQ(session.phase(), PetStudioPhase::generating);
    EXPECT_FALSE(session.errorText());
}

TEST_F(StudioSession, TheNewbornGreetsThenTeachesOneThing) {
    // Sets how long the bubble stays, in seconds, for the check against the test clock at the end.
    SettingKeys::bubbleDwell.write(3);
    session.resetCreate();
    ASSERT_TRUE(spinUntil([&] { return session.messages().size() == 1; }));
    PetStudioDraft draft;
    draft.name = str("团子");
    draft.personality = str("黏人");
    session.setDraft(draft);
    session.setPhase(PetStudioPhase::generating);
    session.handleGenOutcome(GenOutcome{GenOutcome::Kind::succeeded, "", false});
    // The welcome line, the birth line and the usage line make three. The usage line is requested
    // only after the birth line has come, so waiting for three covers both.
    ASSERT_TRUE(spinUntil([&] { return session.messages().size() == 3; }));
    EXPECT_EQ(texts().mid(1), (QStringList{str("🐣 line for birth"), "line for usage"}));
    // The bubble on the desktop shows the line as it came; only the chat puts the chick in front
    // of it.
    EXPECT_EQ(store->companion().reply(), "line for birth");

    const auto lines = cloud.requests("/api/pet/line");
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1].json().value("kind"), "birth");
    EXPECT_EQ(lines[1].json().value("name"), str("团子"));
    EXPECT_EQ(lines[1].json().value("character"), str("黏人"));
    // The topics belong to the usage line alone; the birth line goes out without them.
    EXPECT_FALSE(lines[1].json().contains("topics"));
    EXPECT_EQ(lines[2].json().value("kind"), "usage");
    EXPECT_EQ(lines[2].json().value("character"), str("黏人"));
    EXPECT_EQ(lines[2].json().value("topics").toVariant().toStringList(), PetStudioSession::usageTopics());
    ASSERT_EQ(PetStudioSession::usageTopics().size(), 4);
    EXPECT_TRUE(PetStudioSession::usageTopics()[3].startsWith(str("右键桌面上的它")));

    // The dwell of 3 seconds is approached from both sides: after 2900 ms the bubble is still
    // there, and 200 ms later, at 3100 ms, it is gone.
    clock.advance(std::chrono::milliseconds(2900));
    EXPECT_EQ(store->companion().reply(), "line for birth");
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(store->companion().reply().isEmpty());
}

TEST_F(StudioSession, ABirthLineThatArrivesAfterAResetIsDropped) {
    // Only the birth line is held back, so the welcome line of the visit that follows can arrive
    // while it is still waiting.
    cloud.server().onHandler("POST", "/api/pet/line", [](const auto& r) {
        const QString kind = r.json().value("kind").toString();
        return kind == "birth" ? heldJson({{"line", str("我出生啦")}})
                               : Reply::json({{"line", "line for " + kind}});
    });
    session.resetCreate();
    ASSERT_TRUE(spinUntil([&] { return session.messages().size() == 1; }));
    session.setPhase(PetStudioPhase::generating);
    session.handleGenOutcome(GenOutcome{GenOutcome::Kind::succeeded, "", false});
    // The first welcome line and the birth line make two. The birth request is under way before
    // the reset, as the test needs it.
    ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/pet/line") == 2; }));

    session.resetCreate();
    ASSERT_TRUE(
        spinUntil([&] { return cloud.count("/api/pet/line") == 3 && session.messages().size() == 1; }));
    // Only the held birth line is under way now. Its exchange withdraws its time limits as it ends, and the
    // answer runs on into the session in that same turn of the event loop: once they are gone, the session
    // has had the line (a session that took it has more messages at once).
    const int limits = clock.activeTimers();
    cloud.server().proceed();
    ASSERT_TRUE(spinUntil([&] { return clock.activeTimers() < limits || session.messages().size() > 1; }));
    test::settle();
    EXPECT_EQ(texts(), QStringList{"line for studio_welcome"});
    // The late line has two ways out, the chat and the desktop bubble, and both have to stay
    // closed to it.
    EXPECT_TRUE(store->companion().reply().isEmpty()) << "no bubble for the old pet's line";
    EXPECT_EQ(cloud.count("/api/pet/line"), 3) << "nor a usage line after it";
}

TEST_F(StudioSession, NoBirthLineNoUsageLine) {
    session.resetCreate();
    ASSERT_TRUE(spinUntil([&] { return session.messages().size() == 1; }));
    // Queued after the welcome line has come, so the refusal hits the birth line and not the
    // welcome.
    cloud.refuseNext("/api/pet/line", 500, {{"message", "down"}});
    session.setPhase(PetStudioPhase::generating);
    session.handleGenOutcome(GenOutcome{GenOutcome::Kind::succeeded, "", false});
    ASSERT_TRUE(spinUntil(
        [&] { return cloud.count("/api/pet/line") == 2 && cloud.server().openConnections() == 0; }));
    // The failed exchange is over, but a usage request would start only after it. The settling
    // gives it time to show up before the count is checked.
    test::settle();
    EXPECT_EQ(cloud.count("/api/pet/line"), 2);
    EXPECT_EQ(session.messages().size(), 1);
    // The draft has no personality, so a ready-made description takes its place in the request.
    EXPECT_EQ(cloud.lastBody("/api/pet/line").value("character"), str("一只刚被主人亲手创造出来的桌面宠物"));
    // The creation itself succeeded, and a missing greeting does not take that back.
    EXPECT_EQ(session.phase(), PetStudioPhase::done);
}

TEST_F(StudioSession, TheSupportReportReadsTheSessionAndTheStore) {
    // The report draws on two places: this error comes from the store, while the phase, the mode
    // and the other error come from the session.
    store->creation().setGenError(str("生成超时"));
    session.resetEdit("custom-a", "a", "b", PetProfile{});
    session.setErrorText(str("引导失败"));
    const QString text = session.diagnosticsText(*store);
    EXPECT_TRUE(text.contains(str("\n阶段: chatting  模式: edit\n宠物: custom-a\n")));
    EXPECT_TRUE(text.endsWith(str("\n会话错误: 引导失败\n生成错误: 生成超时")));

    // A create visit has no pet of its own to name, so the report falls back to the selected one.
    session.resetCreate();
    EXPECT_TRUE(
        session.diagnosticsText(*store).contains(str("宠物: ") + store->companion().persona().id + "\n"));
}

TEST_F(StudioSession, AJobStoppedAtTheAccountChecksEndsTheGeneratingPhase) {
    // Signed out: the store's job stops before any work.
    PetStudioDraft draft;
    draft.name = str("团子");
    draft.style = str("水彩");
    session.resetCreate();
    ASSERT_TRUE(spinUntil([&] { return session.messages().size() == 1; }));
    session.setSourceImagePath(photo("cat.png", Qt::red));
    session.setDraft(draft);
    // Taken before the start, to show afterwards that neither the start nor the failure added or
    // removed a message.
    const QList<PetStudioMessage> chat = session.messages();
    std::optional<QString> avatar;
    // Passes the request on to the store's real job, as it came, and notes the avatar's path on
    // the way.
    session.setJobStarter([&avatar](PetStore& s, const PetStudioSession::JobRequest& request) {
        avatar = request.avatarPath;
        s.generateAnimatedPersona(request.name, request.style, request.personality, request.extra,
                                  request.sourceImage, request.avatarPath, request.outfit,
                                  request.actionWishes);
    });
    // As the studio's root view links them.
    QObject::connect(&store->creation(), &CreationState::genOutcomeChanged,
                     [this] { session.handleGenOutcome(store->creation().genOutcome()); });
    session.confirmAndRun();
    // The phase is still generating right after the call, because the job and its refusal come
    // later. The wait that follows therefore sees a real change of phase.
    ASSERT_EQ(session.phase(), PetStudioPhase::generating);
    ASSERT_TRUE(spinUntil([&] { return session.phase() != PetStudioPhase::generating; }));
    const QString signedOut = str("请先在设置里登录，再创建会动的宠物。");
    EXPECT_EQ(session.phase(), PetStudioPhase::failed);
    EXPECT_EQ(session.errorText(), signedOut);
    EXPECT_EQ(session.messages(), chat) << "the chat is kept";
    EXPECT_EQ(session.draft().name, str("团子")) << "the draft is kept";
    // Without a path the next check would have no file to look for, so the avatar must have been
    // made before the job was refused.
    ASSERT_TRUE(avatar.has_value());
    EXPECT_FALSE(QFileInfo::exists(*avatar)) << "the pending avatar is removed";
}
