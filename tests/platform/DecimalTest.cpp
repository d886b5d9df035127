/*
 * Checks strict parsing of signed 64-bit decimal text, and that a handler receives the desktop's
 * open and reveal requests instead of the test launching anything.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <limits>

#include "platform/Decimal.h"
#include "platform/DesktopOpener.h"

using namespace orvik;

TEST(Decimal, ReadsOnlyPlainDecimalIntegers) {
    // Both ends of the range parse, while one step past either gives none rather than a wrapped or
    // clamped value.
    const struct {
        const char* text;
        std::optional<qint64> value;
    } cases[] = {
        {"0", 0},
        {"+7", 7},
        {"-3", -3},
        {"0042", 42},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {" 12", std::nullopt},
        {"12 ", std::nullopt},
        {"12a", std::nullopt},
        {"1.0", std::nullopt},
        {"١٢", std::nullopt},  // digits of another script
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseDecimalInt64(QString::fromUtf8(c.text)), c.value) << c.text;
    }
}

TEST(DesktopOpener, HandlerSeesOpenedAddressesAndRevealedFiles) {
    QList<DesktopOpener::Call> calls;
    DesktopOpener::setHandler([&](const DesktopOpener::Call& call) {
        calls << call;
        return true;
    });
    QTemporaryDir dir;
    const QString file = dir.filePath("app.dmg");
    // Creates the empty file; the temporary QFile closes it at once.
    QFile(file).open(QIODevice::WriteOnly);
    EXPECT_TRUE(DesktopOpener::openUrl(QUrl("https://example.com/download/")));
    EXPECT_TRUE(DesktopOpener::revealFile(file));
    // The handler would return true, so this false, with only two calls recorded, shows a missing
    // file is turned down before the handler is asked.
    EXPECT_FALSE(DesktopOpener::revealFile(dir.filePath("missing.dmg")));
    // The handler holds a reference to the local list, so it goes before an ASSERT can leave the
    // test.
    DesktopOpener::setHandler(nullptr);
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].kind, DesktopOpener::Call::Kind::open);
    EXPECT_EQ(calls[1].kind, DesktopOpener::Call::Kind::reveal);
    EXPECT_EQ(calls[1].url, QUrl::fromLocalFile(file));
}
