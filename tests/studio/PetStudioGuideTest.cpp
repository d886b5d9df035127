/*
 * Runs two text functions of the guide over tables of Chinese and English samples. One cuts a raw
 * assistant reply into the text to show, an optional draft and a ready flag; the other tells
 * whether a user's message closes the conversation. The rows share no state, so their order does
 * not matter, and a failing row is named by its own input.
 */
#include <gtest/gtest.h>

#include "studio/PetStudioGuide.h"

using namespace orvik;

namespace {

PetStudioDraft named(const QString& name) {
    PetStudioDraft d;
    d.name = name;
    return d;
}

}  // namespace

TEST(PetStudioGuide, SplitsAReplyIntoTextDraftAndReadyFlag) {
    const struct {
        const char* reply;
        const char* visible;
        // No value means that no JSON object could be read from the brief. An object whose name is
        // a number or null still gives a draft, with a blank name: {"name":3} yields named(""),
        // while {"name":} yields none.
        std::optional<PetStudioDraft> draft;
        bool ready;
    } cases[] = {
        {"  你好，给它起个名字吧\n", "你好，给它起个名字吧", std::nullopt, false},
        {"好的！\n<<BRIEF>>{\"name\":\"  团子 \"}<<END>>", "好的！", named("团子"), false},
        // Without an end marker the body runs to the end.
        {"记下了 <<<BRIEF>>> {\"name\":\"团子\"}", "记下了", named("团子"), false},
        // An end marker before the brief ends nothing; it only leaves the visible text.
        {"先说<<END>>再说<<BRIEF>>{\"name\":\"a\"}<<END>>尾巴", "先说再说", named("a"), false},
        // Text after the end marker is dropped.
        {"嗨<< BRIEF >>{\"name\":\"a\"}<<END>>悄悄话 [READY]", "嗨", named("a"), true},
        {"<<BRIEF>>{\"name\":\"a\"}<<END>>", "好的，我记下了。", named("a"), false},
        {"[READY]", "", std::nullopt, true},
        // Only an upper-case marker is removed.
        {"都齐了 [ready]", "都齐了 [ready]", std::nullopt, true},
        {"都齐了【READY】", "都齐了", std::nullopt, true},
        {"都齐了【 Ready ]]", "都齐了【 Ready ]]", std::nullopt, true},
        {"嗯 [READY] <<BRIEF>>[{\"name\":\"a\"}]", "嗯", std::nullopt, true},
        {"嗯<<BRIEF>>```json\n{\"name\":\"a\"}\n```<<END>>", "嗯", std::nullopt, false},
        {"嗯<<BRIEF>>{\"name\":}<<END>>", "嗯", std::nullopt, false},
        {"<<BRIEF>>not json", "好的，我记下了。", std::nullopt, false},
        {"嗯<<BRIEF>>{\"name\":3}<<END>>", "嗯", named(""), false},
        {"嗯<<BRIEF>>{\"name\":null}<<END>>", "嗯", named(""), false},
        // A ready marker inside the brief still counts.
        {"嗯<<BRIEF>>{\"name\":\"[READY]\"}<<END>>", "嗯", named("[READY]"), true},
    };
    for (const auto& c : cases) {
        const PetStudioGuide::Payload p = PetStudioGuide::parseAssistantPayload(QString::fromUtf8(c.reply));
        EXPECT_EQ(p.visible, QString::fromUtf8(c.visible)) << c.reply;
        EXPECT_EQ(p.draft, c.draft) << c.reply;
        EXPECT_EQ(p.ready, c.ready) << c.reply;
    }
}

// Spaces are ignored even between characters, the full-width U+3000 included. Case is not folded
// in full: "OK" and "Done" close the conversation, "DONE" does not. A longer word such as "oka" is
// no match either.
TEST(PetStudioGuide, UserConfirmsDoneOnClosingWordsAndPhrases) {
    const struct {
        const char* text;
        bool done;
    } cases[] = {
        {" OK ", true},
        {"好 了", true},
        {"好\u3000了", true},
        {"没有了，谢谢", true},
        {"我想想，没有补充了", true},
        {"Done", true},
        {"就这样吧", true},
        {"DONE", false},
        {"oka", false},
        {"可以了吗", false},
        {"  \n", false},
        {"", false},
        {"生成一只猫", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PetStudioGuide::userConfirmsDone(QString::fromUtf8(c.text)), c.done) << c.text;
    }
}
