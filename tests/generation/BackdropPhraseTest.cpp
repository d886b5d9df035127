#include "generation/BackdropPhrase.h"

#include <gtest/gtest.h>

#include "Backdrop.h"

using namespace orvik;
using namespace orvik::test;

TEST(BackdropPhrase, ServerPhraseFirstThenGreenOrBlack) {
    const struct {
        const char* env;  // nullptr: unset
        std::optional<QString> server;
        QString phrase;
    } cases[] = {
        {nullptr, std::nullopt, BackdropPhrase::green()},
        {"black", std::nullopt, BackdropPhrase::black()},
        {"GREEN", std::nullopt, BackdropPhrase::green()},
        // Taken unchanged, blanks included, whatever the environment says.
        {"black", QStringLiteral(" 纯白背景 "), QStringLiteral(" 纯白背景 ")},
        // An empty phrase falls back; without "绿" in it the fallback is black unless the environment says
        // green.
        {nullptr, QString(""), BackdropPhrase::black()},
        {"green", QString(""), BackdropPhrase::green()},
    };
    for (const auto& c : cases) {
        Backdrop backdrop(c.env ? std::optional<QByteArray>(c.env) : std::nullopt, c.server);
        EXPECT_EQ(BackdropPhrase::current(), c.phrase) << (c.env ? c.env : "-");
    }
}

TEST(BackdropPhrase, IsReadAfreshOnEveryCall) {
    Backdrop backdrop(std::nullopt);
    EXPECT_EQ(BackdropPhrase::current(), BackdropPhrase::green());
    Backdrop::set(QStringLiteral("纯蓝背景"));
    EXPECT_EQ(BackdropPhrase::current(), "纯蓝背景");
    Backdrop::set(std::nullopt);
    EXPECT_EQ(BackdropPhrase::current(), BackdropPhrase::green());
}
