/*
 * Checks which developer mode selectDevMode() picks from a set of environment variables, and how
 * the value of the chosen one is cut into parts. The environments are built in memory, so the
 * variables of the running process play no part.
 */
#include <gtest/gtest.h>

#include "app/DevModes.h"

using namespace orvik;

namespace {
// Values are read as UTF-8, since one of the tests passes a Chinese name; the variable names are
// plain ASCII.
QProcessEnvironment envOf(std::initializer_list<std::pair<const char*, const char*>> vars) {
    QProcessEnvironment env;
    for (const auto& [k, v] : vars) {
        env.insert(QString::fromLatin1(k), QString::fromUtf8(v));
    }
    return env;
}
}  // namespace

TEST(DevModes, SelectionFollowsConditionsAndOrder) {
    struct Case {
        QProcessEnvironment env;
        std::optional<QString> variable;
    };
    // An environment has no order of its own, so where two variables are set the result shows the
    // order in which the modes are examined: ORVIK_RENDER before ORVIK_SCAN, ORVIK_MENUBAR before
    // ORVIK_CONNECT_TEST.
    const Case cases[] = {
        {envOf({}), std::nullopt},
        {envOf({{"ORVIK_MAKE_AVATAR", "face.png"}}), std::nullopt},  // colon mode without a colon
        {envOf({{"ORVIK_MAKE_AVATAR", "a.png:b.png"}}), "ORVIK_MAKE_AVATAR"},
        {envOf({{"ORVIK_CODEX_LIMIT", "true"}}), std::nullopt},
        {envOf({{"ORVIK_CODEX_LIMIT", "1 "}}), std::nullopt},  // nothing is trimmed
        {envOf({{"ORVIK_CODEX_LIMIT", "1"}}), "ORVIK_CODEX_LIMIT"},
        {envOf({{"ORVIK_FRAMES", ""}}), std::nullopt},
        {envOf({{"ORVIK_PERSONALIZE_TEST", " "}}), "ORVIK_PERSONALIZE_TEST"},
        {envOf({{"ORVIK_SCAN", "1"}, {"ORVIK_RENDER", "/tmp/x.png"}}), "ORVIK_RENDER"},
        {envOf({{"ORVIK_SCENE", "calm"}, {"ORVIK_SCAN", "1"}}), "ORVIK_SCAN"},  // passed over, next examined
        {envOf({{"ORVIK_CONNECT_TEST", "1"}, {"ORVIK_MENUBAR", "orvik:/tmp/m.png"}}), "ORVIK_MENUBAR"},
    };
    for (const auto& c : cases) {
        const auto selected = selectDevMode(c.env);
        EXPECT_EQ(selected ? std::optional(selected->variable) : std::nullopt, c.variable)
            << c.env.toStringList().join(' ').toStdString();
    }
}

TEST(DevModes, PartsCutAtEveryColon) {
    // Three colons give four parts, with no limit that would leave "a:b" together.
    const auto s = selectDevMode(envOf({{"ORVIK_GEN_FULL", "img.png:咪咪:a:b"}}));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->mode, DevMode::genFull);
    EXPECT_EQ(s->parts(), (QStringList{"img.png", "咪咪", "a", "b"}));
}
