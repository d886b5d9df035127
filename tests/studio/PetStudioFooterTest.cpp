/*
 * Drives the studio footer through the state it displays and checks which rows show, what they say
 * and what can be pressed. The tests change the session (mode, phase, draft, messages, input,
 * errors) or the store's creation job (progress, preview, approval, error), then read the widgets
 * straight back. Clicks and key presses go the other way and are checked in the session, the
 * approval gate or the clipboard. The approval picture is the exception to reading at once: it
 * arrives later, so those tests wait for it. Many checks are tables whose rows run on one footer,
 * so state carries over from row to row.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QThreadPool>
#include <QToolButton>
#include <cmath>

#include "jobs/PetMaker.h"
#include "platform/Appearance.h"
#include "store/PetStore.h"
#include "studio/PetStudioApprovalPanel.h"
#include "studio/PetStudioBirthPanel.h"
#include "studio/PetStudioFooter.h"
#include "studio/PetStudioProgressPanel.h"
#include "studio/PetStudioSession.h"
#include "studio/PetStudioStyleSlot.h"
#include "support/StoreFixture.h"
#include "ui/ClampedLabel.h"
#include "ui/PanelStyle.h"

using namespace orvik;
using namespace std::chrono_literals;
using Phase = PetStudioPhase;
using Variant = PetStudioStyleSlot::Variant;

namespace {

// Holds one session and one footer on top of the store fixture. The footer is made on first use,
// so a test may prepare the session before the widgets exist or change it afterwards.
class PetStudioFooterTest : public test::StoreFixture {
protected:
    PetStudioFooterTest() { quietDesktop(); }

    // The order matters on the first call: the store has to exist before the session is attached
    // to it, and both are handed to the footer. A store the test has already made is reused. The
    // fixed dark palette gives colour checks a known base to resolve against.
    PetStudioFooter& footer() {
        if (!footer_) {
            PetStore& s = store ? *store : makeStore();
            session.setStore(&s);
            footer_ = std::make_unique<PetStudioFooter>(session, s);
            footer_->setPalette(AppearancePalette::dark());
            footer_->resize(520, 400);
        }
        return *footer_;
    }
    // Goes through footer() first, so the store exists and the footer is already there when a test
    // changes the creation job.
    PetStore& s() {
        footer();
        return *store;
    }
    // Asks whether the row would be visible if the footer were, because the tests never show the
    // footer itself and isVisible() would be false throughout.
    bool shows(const QWidget* row) { return row->isVisibleTo(&footer()); }

    // A new pet in the chat with a photo, nothing said yet.
    void chattingWithPhoto() {
        session.setMode(PetStudioMode::create);
        session.setPhase(Phase::chatting);
        // Only the path is set; no file is written there.
        session.setSourceImagePath(home.path() + "/photo.png");
    }

    // The prompt is derived from the name, so options with different names differ in their prompts
    // too.
    static PetStyleOption option(const QString& name, const QString& blurb, int matting) {
        PetStyleOption o;
        o.name = name;
        o.blurb = blurb;
        o.prompt = "p-" + name;
        o.mattingScore = matting;
        return o;
    }

    // A creation job waiting for the verdict; every verdict it receives is kept.
    void waitForVerdict(const std::optional<QString>& styled) {
        // The receiver is installed before the approval flag goes up, so a click made as soon as
        // the panel appears has somewhere to go. Passing nullopt as the preview gives a job that
        // waits for approval without an image.
        s().petMaker().approvalGate().install(
            [this](ImageApprovalGate::Verdict v) { verdicts.push_back(v); });
        s().creation().setPreviewStyled(styled);
        s().creation().setAwaitingImageApproval(true);
    }
    // Writes a real white PNG of the given size. Tests tell pictures apart by their size, so use
    // different sizes for files that may replace each other.
    QString pngFile(const QString& name, QSize size) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::white);
        const QString path = home.path() + "/" + name;
        EXPECT_TRUE(image.save(path));
        return path;
    }

    PetStudioSession session;
    // Declared after the session so that it is destroyed first: the footer is built on the session
    // and must not outlive it. The base fixture's store goes after both.
    std::unique_ptr<PetStudioFooter> footer_;
    std::vector<ImageApprovalGate::Verdict> verdicts;
};

}  // namespace

// The rows pin down the precedence: picker before loading before error. Edit mode and generating
// show nothing even with all three set. In the done phase the options alone no longer bring up the
// picker, but loading still shows.
TEST_F(PetStudioFooterTest, StyleSlotShowsAtMostOneVariant) {
    const struct {
        PetStudioMode mode;
        Phase phase;
        bool options, loading, error;
        Variant expected;
    } cases[] = {
        {PetStudioMode::edit, Phase::chatting, true, true, true, Variant::none},
        {PetStudioMode::create, Phase::done, true, false, false, Variant::none},
        {PetStudioMode::create, Phase::done, true, true, false, Variant::loading},
        {PetStudioMode::create, Phase::chatting, true, true, true, Variant::picker},
        {PetStudioMode::create, Phase::needImage, true, false, false, Variant::picker},
        {PetStudioMode::create, Phase::generating, true, true, true, Variant::none},
        {PetStudioMode::create, Phase::chatting, false, true, true, Variant::loading},
        {PetStudioMode::create, Phase::failed, false, false, true, Variant::error},
        {PetStudioMode::create, Phase::chatting, false, false, false, Variant::none},
    };
    PetStudioStyleSlot* slot = footer().styleSlot();
    // Every input is set again in each turn, since the session keeps what the previous row left.
    for (const auto& c : cases) {
        session.setMode(c.mode);
        session.setPhase(c.phase);
        session.setStyleOptions(c.options ? QList<PetStyleOption>{option("水彩", "", 5)}
                                          : QList<PetStyleOption>{});
        session.setStylesLoading(c.loading);
        session.setStyleError(c.error ? std::optional<QString>("超时") : std::nullopt);
        EXPECT_EQ(slot->shown(), c.expected)
            << rawValue(c.phase).toStdString() << c.options << c.loading << c.error;
        // With no variant the slot itself is hidden, so it leaves no empty row behind.
        EXPECT_EQ(shows(slot), c.expected != Variant::none);
    }
}

TEST_F(PetStudioFooterTest, PickerShowsOptionsInOrderAndHighlightsThePick) {
    PetStudioStyleSlot* slot = footer().styleSlot();
    chattingWithPhoto();
    const QList<PetStyleOption> options{option("水彩", "柔和", 5), option("像素风", "", 3),
                                        option("厚涂", "笔触", 4)};
    session.setStyleOptions(options);
    ASSERT_EQ(slot->optionButtons().size(), 3);
    EXPECT_FALSE(shows(slot->subjectLabel())) << "no subject, only the instruction";
    EXPECT_FALSE(slot->highlighted());
    const QColor orange = PanelStyle::resolve(PanelStyle::systemOrange(), footer());
    const QColor green = PanelStyle::resolve(PanelStyle::systemGreen(), footer());
    // The scores are 5, 3 and 4, so the hint turns from orange to green between 3 and 4.
    const QColor expected[] = {green, orange, green};
    for (int i = 0; i < 3; ++i) {
        QPushButton* button = slot->optionButtons()[i];
        EXPECT_EQ(button->findChild<QLabel*>("optionName")->text(), options[i].name);
        EXPECT_EQ(button->findChild<QLabel*>("mattingHint")->palette().color(QPalette::WindowText),
                  expected[i]);
        // An option without a blurb gets no blurb label at all, not an empty one; "像素风" is that
        // case here.
        EXPECT_EQ(button->findChild<ClampedLabel*>("blurb") != nullptr, !options[i].blurb.isEmpty());
    }
    session.setStyleSubject("橘猫");
    EXPECT_TRUE(shows(slot->subjectLabel()));
    // The session stores the pick by option id, while the slot reports it as a position: the third
    // option comes back as index 2.
    session.setPickedStyle(options[2].id());
    EXPECT_EQ(slot->highlighted(), 2);

    // Disabled while busy or generating.
    session.setBusy(true);
    EXPECT_FALSE(slot->optionButtons()[0]->isEnabled());
    session.setBusy(false);
    EXPECT_TRUE(slot->optionButtons()[0]->isEnabled());
}

// The session's text wins when both errors exist. The odd case is the first row: while generating,
// a session error without a job error stays hidden, yet the same text shows as soon as the job has
// failed too.
TEST_F(PetStudioFooterTest, ErrorBoxPrefersTheSessionsErrorButNotAloneWhileGenerating) {
    const struct {
        Phase phase;
        std::optional<QString> errorText, genError, expected;
    } cases[] = {
        {Phase::generating, "向导失败", std::nullopt, std::nullopt},
        {Phase::generating, "向导失败", "任务失败", "向导失败"},
        {Phase::generating, std::nullopt, "任务失败", "任务失败"},
        {Phase::failed, std::nullopt, "任务失败", "任务失败"},
        {Phase::chatting, "请先上传参考图。", std::nullopt, "请先上传参考图。"},
        {Phase::chatting, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        session.setPhase(c.phase);
        session.setErrorText(c.errorText);
        s().creation().setGenError(c.genError);
        // The rule is a static function of phase and the two errors; the lines after it check that
        // the widgets follow the same result.
        EXPECT_EQ(PetStudioFooter::errorBoxText(c.phase, c.errorText, c.genError), c.expected);
        EXPECT_EQ(shows(footer().errorBox()), c.expected.has_value());
        EXPECT_EQ(footer().errorLabel()->fullText(), c.expected.value_or(QString()));
    }
}

TEST_F(PetStudioFooterTest, ChipsFollowTheDraftInTheirOrderWithoutEmptyTexts) {
    using Chips = QList<std::pair<QString, QString>>;
    PetStudioDraft full;
    full.style = "水彩";
    full.outfit = "红围巾";
    full.personality = "傲娇";
    // Dropped because personality is set. A draft with only a character, further down, shows it
    // under the same theatermasks icon, so the two never appear as separate chips.
    full.character = "不显示";
    full.actionWishes = "挥手";
    full.name = "麻薯";
    full.extra = " ";  // a blank is still a text
    PetStudioDraft nameOnly;
    nameOnly.name = "麻薯";
    PetStudioDraft character;
    character.character = "一只老练的猫";
    const struct {
        PetStudioDraft draft;
        Chips expected;
    } cases[] = {
        {full,
         {{"paintbrush", "水彩"},
          {"tshirt", "红围巾"},
          {"theatermasks", "傲娇"},
          {"figure.run", "挥手"},
          {"tag", "麻薯"},
          {"plus.bubble", " "}}},
        {nameOnly, {{"tag", "麻薯"}}},
        {character, {{"theatermasks", "一只老练的猫"}}},
        {PetStudioDraft{}, {}},
    };
    chattingWithPhoto();
    for (const auto& c : cases) {
        session.setDraft(c.draft);
        // Order counts: the chips follow the footer's own sequence, with the name near the end,
        // not the order in which the draft was filled above.
        EXPECT_EQ(footer().shownChips(), c.expected);
        EXPECT_EQ(shows(footer().chipRow()), !c.expected.isEmpty());
    }
    const auto chips = PetStudioFooter::chips(nameOnly);
    ASSERT_EQ(chips.size(), 1);
    EXPECT_EQ(chips[0].color, PanelStyle::systemPink());

    // Only while chatting about a new pet; an approval hides the start button, not the chips.
    session.setDraft(nameOnly);
    // The start button needs something said by the user, so without this message the checks on it
    // below would fail for the wrong reason.
    session.setMessages({PetStudioMessage::make(PetStudioMessage::Role::user, "就叫麻薯")});
    session.setPhase(Phase::ready);
    EXPECT_TRUE(shows(footer().generateButton()));
    s().creation().setAwaitingImageApproval(true);
    EXPECT_FALSE(shows(footer().generateButton()));
    EXPECT_TRUE(shows(footer().chipRow()));
    s().creation().setAwaitingImageApproval(false);
    session.setPhase(Phase::generating);
    EXPECT_FALSE(shows(footer().chipRow()));
    session.setPhase(Phase::chatting);
    session.setMode(PetStudioMode::edit);
    EXPECT_FALSE(shows(footer().chipRow()));
}

// Typing needs an idle session in the chatting, ready, previewImage or failed phase. Sending needs
// the same plus input that is more than whitespace, which is why the ready row with " \n " can be
// typed in but not sent.
TEST_F(PetStudioFooterTest, TypingAndSendingFollowBusyPhaseAndInput) {
    const struct {
        bool busy;
        Phase phase;
        const char* input;
        bool typing, sending;
    } cases[] = {
        {false, Phase::needImage, "你好", false, false},  {false, Phase::chatting, "你好", true, true},
        {false, Phase::ready, " \n ", true, false},       {false, Phase::previewImage, "你好", true, true},
        {false, Phase::failed, "你好", true, true},       {true, Phase::chatting, "你好", false, false},
        {false, Phase::generating, "你好", false, false}, {false, Phase::done, "你好", false, false},
    };
    for (const auto& c : cases) {
        session.setBusy(c.busy);
        session.setPhase(c.phase);
        session.setInput(QString::fromUtf8(c.input));
        EXPECT_EQ(footer().inputField()->isEnabled(), c.typing) << rawValue(c.phase).toStdString() << c.busy;
        EXPECT_EQ(footer().sendButton()->isEnabled(), c.sending)
            << rawValue(c.phase).toStdString() << c.input;
        // Text set in the session appears even when the field is disabled, so a draft reply is not
        // lost from view while busy.
        EXPECT_EQ(footer().inputField()->toPlainText(), QString::fromUtf8(c.input));
        EXPECT_EQ(footer().inputField()->placeholderText(),
                  c.phase == Phase::needImage ? "请先上传图片…" : "输入回复…");
    }
    // Typing goes to the session.
    session.setBusy(false);
    session.setPhase(Phase::chatting);
    // The other direction: the edit reaches the session without being sent. Together with the
    // check above this makes the binding two-way.
    footer().inputField()->setPlainText("叫它麻薯");
    EXPECT_EQ(session.input(), "叫它麻薯");
}

TEST_F(PetStudioFooterTest, ReturnSendsTheInput) {
    session.setMode(PetStudioMode::create);
    session.setPhase(Phase::chatting);  // but no photo yet: sending says so
    session.setInput("你好");
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers the key directly and returns after it is handled, so the field needs no
    // focus and the result can be read on the next line.
    QApplication::sendEvent(footer().inputField(), &press);
    EXPECT_EQ(session.errorText(), "请先上传参考图。");
    // A refused send keeps the text, so the user need not type it again after uploading the photo.
    EXPECT_EQ(session.input(), "你好");
    EXPECT_TRUE(shows(footer().errorBox()));
}

// What the style service sends is text: a tooltip shows its markup as written.
TEST_F(PetStudioFooterTest, TooltipsShowServerTextAsWritten) {
    // Mirrors how Qt displays a tooltip: text that looks like markup is rendered as HTML, the rest
    // is shown as is. Comparing the rendered result lets the footer escape the text in whatever
    // way it likes, as long as the reader sees the original characters.
    const auto shownAs = [](const QString& tip) {
        return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
    };
    PetStudioStyleSlot* slot = footer().styleSlot();
    chattingWithPhoto();
    PetStyleOption marked = option("水彩", "", 3);
    // Contains both tags and an entity, so an unescaped "&amp;" would show up as a bare "&" and
    // fail the comparison.
    marked.mattingNote = "<b>边缘</b> &amp; 发丝";
    session.setStyleOptions({marked});
    session.setStyleSubject("<i>橘猫</i>");
    ASSERT_EQ(slot->optionButtons().size(), 1);
    const QLabel* hint = slot->optionButtons()[0]->findChild<QLabel*>("mattingHint");
    EXPECT_EQ(shownAs(hint->toolTip()), marked.mattingHint());
    EXPECT_EQ(shownAs(slot->subjectLabel()->toolTip()), "· 它看到：<i>橘猫</i>");

    session.setStyleOptions({});
    session.setStyleError("<font color=red>超时</font>");
    EXPECT_EQ(shownAs(slot->errorLabel()->toolTip()), "画风推荐没拿到：<font color=red>超时</font>");
}

// Follows one session from the chat with a photo to a failed run and then into edit mode, where
// the apply button takes the place of the generate button.
TEST_F(PetStudioFooterTest, GenerateAndApplyButtons) {
    chattingWithPhoto();
    PetStudioDraft draft;
    draft.name = "麻薯";
    session.setDraft(draft);
    EXPECT_FALSE(shows(footer().generateButton())) << "the upload marker alone is not the user speaking";
    session.setMessages({PetStudioMessage::make(PetStudioMessage::Role::user, "就叫麻薯")});
    ASSERT_TRUE(shows(footer().generateButton()));
    // The label is looked up once and read again after the phase changes, so the button has to
    // retitle this label rather than replace it.
    auto* title = footer().generateButton()->findChild<QLabel*>("generateTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "开始生成");
    session.setPhase(Phase::failed);
    EXPECT_EQ(title->text(), "重新开始生成");
    session.setBusy(true);
    EXPECT_FALSE(footer().generateButton()->isEnabled());
    EXPECT_FALSE(shows(footer().applyButton()));

    // Edit mode: the apply button in its phases, enabled with something to apply.
    session.setBusy(false);
    session.setMode(PetStudioMode::edit);
    session.setPhase(Phase::chatting);
    EXPECT_FALSE(shows(footer().generateButton()));
    ASSERT_TRUE(shows(footer().applyButton()));
    EXPECT_TRUE(footer().applyButton()->isEnabled());
    // The draft still holds its name here, so a filled draft alone does not enable the button once
    // the messages are gone. It stays visible but cannot be pressed.
    session.setMessages({});
    EXPECT_TRUE(shows(footer().applyButton()));
    EXPECT_FALSE(footer().applyButton()->isEnabled());
    session.setPhase(Phase::done);
    EXPECT_FALSE(shows(footer().applyButton()));
}

// A disabled apply button has to read as one, in both looks: its label stands out less from its fill, and its
// fill less from the window, than when it can be pressed.
TEST_F(PetStudioFooterTest, TheDisabledApplyButtonLooksDisabled) {
    struct Look {
        double label;  // contrast of the label against the button's fill
        double fill;   // contrast of the fill against the window
    };
    // The button as it shows on the window's background.
    const auto look = [](QPushButton& button, const QColor& window) {
        QImage shown(button.size(), QImage::Format_ARGB32);
        shown.fill(window);
        // The grab is painted over the window colour, so transparent or half-transparent parts get
        // the colour they would have on screen.
        QPainter(&shown).drawImage(0, 0, button.grab().toImage().convertToFormat(QImage::Format_ARGB32));
        // Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted
        // by how bright it appears. Black gives 0 and white gives 1.
        const auto luminance = [](QRgb rgb) {
            const auto channel = [](int v) {
                const double c = v / 255.0;
                return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
        };
        // The WCAG contrast ratio, independent of argument order. It runs from 1 for equal
        // luminances to 21 for black on white (1.05 / 0.05).
        const auto contrast = [](double a, double b) {
            return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
        };
        const double fill = luminance(shown.pixel(8, shown.height() / 2));  // left of the centred label
        double label = fill;
        // Takes the pixel whose luminance lies furthest from the fill as the label's colour, which
        // works for light text on dark and dark on light. The outer 3 pixels are skipped so that
        // edges and window background at the corners are not mistaken for text.
        for (int y = 3; y < shown.height() - 3; ++y) {
            for (int x = 3; x < shown.width() - 3; ++x) {
                const double l = luminance(shown.pixel(x, y));
                label = std::abs(l - fill) > std::abs(label - fill) ? l : label;
            }
        }
        return Look{contrast(label, fill), contrast(fill, luminance(window.rgb()))};
    };
    session.setStore(&s());
    session.setMode(PetStudioMode::edit);
    session.setPhase(Phase::chatting);
    PetStudioDraft draft;
    draft.name = "麻薯";
    session.setDraft(draft);
    for (const Appearance appearance : {Appearance::dark, Appearance::light}) {
        // Restored in each turn, because the previous appearance ended with the messages cleared.
        session.setMessages({PetStudioMessage::make(PetStudioMessage::Role::user, "就叫麻薯")});
        // In the studio window, which has its look before the footer is made.
        QWidget window;
        window.setPalette(AppearancePalette::forAppearance(appearance));
        const QColor background = window.palette().color(QPalette::Window);
        // A local footer that hides the fixture's footer() in this scope. Being declared after the
        // window, it is destroyed first and leaves its parent, so the window does not delete it a
        // second time.
        PetStudioFooter footer(session, s(), &window);
        footer.resize(520, 400);
        (void)footer.grab();  // the first picture lays the footer out
        QPushButton* apply = footer.applyButton();
        ASSERT_TRUE(apply->isEnabled());
        const Look enabled = look(*apply, background);
        // Clearing the messages disables the same button in place, so both measurements share one
        // size and layout and differ only in the enabled state.
        session.setMessages({});
        ASSERT_FALSE(apply->isEnabled());
        const Look disabled = look(*apply, background);
        const char* name = appearance == Appearance::dark ? "dark" : "light";
        EXPECT_LT(disabled.label, enabled.label) << name;
        EXPECT_LT(disabled.fill, enabled.fill) << name;
    }
}

TEST_F(PetStudioFooterTest, ApprovalPanelAnswersOnceAndOnlyForAnImageItCanShow) {
    session.setPhase(Phase::generating);
    const QString first = pngFile("styled-1.png", {40, 20});
    waitForVerdict(first);
    PetStudioApprovalPanel* panel = footer().approvalPanel();
    ASSERT_TRUE(shows(panel));
    EXPECT_FALSE(shows(footer().progressPanel())) << "only the approval while it waits";
    // The file is decoded in the background, so the picture has to be waited for.
    ASSERT_TRUE(test::spinUntil([&] { return !panel->image().isNull(); }));
    EXPECT_EQ(panel->image().size(), QSize(40, 20));

    // A new file shows.
    s().creation().setPreviewStyled(pngFile("styled-2.png", {30, 30}));
    // This wait relies on the old picture being dropped as soon as the path changes. If the 40x20
    // one stayed, the wait would end at once and the size check below would fail.
    ASSERT_TRUE(test::spinUntil([&] { return !panel->image().isNull(); }));
    EXPECT_EQ(panel->image().size(), QSize(30, 30));

    panel->approveButton()->click();
    // The second click must not reach the gate, since a job gets one verdict; the redraw click
    // below is swallowed for the same reason.
    panel->approveButton()->click();
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0], ImageApprovalGate::Verdict::approved);
    panel->redrawButton()->click();
    EXPECT_EQ(verdicts.size(), 1u);

    // No image, or a file that is not one: neither panel.
    home.write("junk.png", "not a picture");
    for (const std::optional<QString>& styled :
         {std::optional<QString>(), std::optional<QString>(home.path() + "/junk.png"),
          std::optional<QString>(home.path() + "/gone.png")}) {
        waitForVerdict(styled);
        // A bad file is recognised only after decoding has failed, so the panel may still hold its
        // place for a moment. Only the missing path could be decided at once.
        EXPECT_TRUE(test::spinUntil([&] { return !shows(panel); })) << styled.value_or("none").toStdString();
        EXPECT_FALSE(shows(footer().progressPanel()));
    }
}

TEST_F(PetStudioFooterTest, ApprovalPictureArrivesAfterTheRefreshAndOnlyWhileItIsStillTheOne) {
    session.setPhase(Phase::generating);
    PetStudioApprovalPanel* panel = footer().approvalPanel();
    auto* frame = panel->findChild<QWidget*>("styledImage");
    ASSERT_NE(frame, nullptr);
    waitForVerdict(pngFile("styled.png", {40, 20}));
    // The picture is decoded in a child process: until it is there the panel holds its place with an empty
    // frame, and there is nothing to answer yet.
    EXPECT_TRUE(shows(panel));
    EXPECT_TRUE(panel->image().isNull());
    // The empty frame already asks for some height, so the panel has a visible place before the
    // picture's proportions are known.
    EXPECT_GT(frame->heightForWidth(400), 0);
    EXPECT_FALSE(panel->approveButton()->isVisibleTo(panel));
    EXPECT_FALSE(panel->redrawButton()->isVisibleTo(panel));
    ASSERT_TRUE(test::spinUntil([&] { return !panel->image().isNull(); }));
    EXPECT_EQ(panel->image().size(), QSize(40, 20));
    // Once the picture is known the frame keeps its proportions: 40x20 at a width of 400 gives a
    // height of 200.
    EXPECT_EQ(frame->heightForWidth(400), 200);
    EXPECT_TRUE(panel->approveButton()->isVisibleTo(panel));
    EXPECT_TRUE(panel->redrawButton()->isVisibleTo(panel));

    // A picture replaced while it is decoded: once every decode has ended, only the newest counts.
    const QString newer = pngFile("newer.png", {30, 30});
    // An empty size stands for "nothing to show": QSize's default is -1 by -1, which isEmpty()
    // accepts.
    const struct {
        std::optional<QString> then;
        QSize shown;
    } cases[] = {
        {newer, {30, 30}},
        {home.path() + "/gone.png", {}},
        {std::nullopt, {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A new file name in each round makes the path change every time, and the 50x10 size
        // appears in no expected result, so a late picture of the replaced file would be noticed.
        waitForVerdict(pngFile(QStringLiteral("replaced-%1.png").arg(++n), {50, 10}));
        ASSERT_TRUE(panel->image().isNull()) << "still decoding";
        s().creation().setPreviewStyled(c.then);
        // Waits up to 20 seconds for the pool's work to finish, so that the replaced file's result
        // has had its chance to arrive before the panel is judged.
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
        test::settle();
        if (c.shown.isEmpty()) {
            EXPECT_FALSE(shows(panel)) << c.then.value_or("none").toStdString();
            EXPECT_TRUE(panel->image().isNull());
        } else {
            EXPECT_TRUE(test::spinUntil([&] { return !panel->image().isNull(); }));
            EXPECT_EQ(panel->image().size(), c.shown);
        }
    }
}

TEST_F(PetStudioFooterTest, ProgressShowsStageFractionAndSortedBadges) {
    session.setPhase(Phase::generating);
    PetStudioProgressPanel* panel = footer().progressPanel();
    ASSERT_TRUE(shows(panel));
    // The text used while the job has reported no stage of its own.
    EXPECT_EQ(panel->stageLabel()->fullText(), "生成中…");
    EXPECT_FALSE(shows(panel->badgeRow()));
    s().creation().setGenProgress(QStringLiteral("生成动作 2/6"));
    s().creation().setGenFraction(0.25);
    s().creation().setGenCompletedSets({"wave", "alert", "idle"});
    EXPECT_EQ(panel->stageLabel()->fullText(), "生成动作 2/6");
    // The fraction is scaled to the bar's range: 0.25 has to land on a quarter of the maximum,
    // whatever that maximum is.
    EXPECT_EQ(panel->bar()->value(), panel->bar()->maximum() / 4);
    // Sorted by name, so the badges do not depend on the order in which the sets were given.
    EXPECT_EQ(panel->badges(), QStringList({"alert", "idle", "wave"}));
    EXPECT_TRUE(shows(panel->badgeRow()));
    session.setPhase(Phase::done);
    EXPECT_FALSE(shows(panel));
}

TEST_F(PetStudioFooterTest, CopyPutsTheReportOnTheClipboardAndConfirmsForTwoSecondsFromTheFirstClick) {
    session.setPhase(Phase::failed);
    s().creation().setGenError(QStringLiteral("任务失败"));
    QPushButton* copy = footer().copyButton();
    ASSERT_TRUE(shows(copy));
    EXPECT_EQ(copy->text(), "复制诊断信息");
    copy->click();
    const QString report = QGuiApplication::clipboard()->text();
    EXPECT_EQ(report, session.diagnosticsText(s()));
    EXPECT_TRUE(report.contains("任务失败")) << report.toStdString();
    EXPECT_EQ(copy->text(), "已复制");
    // The second click comes at 1 s and must not restart the countdown. At 1 s + 999 ms the
    // confirmation still stands; one millisecond later, 2 s after the first click, it is gone.
    clock.advance(1s);
    copy->click();
    clock.advance(999ms);
    EXPECT_TRUE(footer().copiedDiag());
    clock.advance(1ms);
    EXPECT_FALSE(footer().copiedDiag());
    EXPECT_EQ(copy->text(), "复制诊断信息");
}

// Notice and error are set together to show that closing one leaves the other in the session.
TEST_F(PetStudioFooterTest, NoticeStripClosesOnlyTheNotice) {
    session.setNoticeText(QStringLiteral("那张形象已丢弃。"));
    session.setErrorText(QStringLiteral("别的错"));
    ASSERT_TRUE(shows(footer().noticeStrip()));
    EXPECT_EQ(footer().noticeLabel()->text(), "那张形象已丢弃。");
    // Plain text format keeps markup in a notice from being interpreted.
    EXPECT_EQ(footer().noticeLabel()->textFormat(), Qt::PlainText);
    footer().noticeCloseButton()->click();
    EXPECT_FALSE(session.noticeText());
    EXPECT_FALSE(shows(footer().noticeStrip()));
    EXPECT_EQ(session.errorText(), "别的错");
}

TEST_F(PetStudioFooterTest, BirthPanelStartsOverForANewPetAndOnlySaysSavedForAnEdit) {
    chattingWithPhoto();
    session.setPhase(Phase::done);
    PetStudioBirthPanel* panel = footer().birthPanel();
    ASSERT_TRUE(shows(panel));
    EXPECT_TRUE(shows(panel->anotherButton()));
    EXPECT_FALSE(footer().inputField()->isEnabled());
    // Starting over resets the session, not just the panel: the photo is forgotten and the phase
    // returns to needImage, which also takes this panel away.
    panel->anotherButton()->click();
    EXPECT_EQ(session.mode(), PetStudioMode::create);
    EXPECT_EQ(session.phase(), Phase::needImage);
    EXPECT_FALSE(session.sourceImagePath());
    EXPECT_FALSE(shows(panel));

    session.setMode(PetStudioMode::edit);
    session.setPhase(Phase::done);
    ASSERT_TRUE(shows(panel));
    EXPECT_FALSE(shows(panel->anotherButton()));
    EXPECT_TRUE(shows(panel->editContent()));
    // editContent() is handed out as a plain widget but is a label; the cast has no runtime check,
    // so it must change if the content becomes another type.
    EXPECT_EQ(static_cast<QLabel*>(panel->editContent())->text(), "设定已保存。");
}
