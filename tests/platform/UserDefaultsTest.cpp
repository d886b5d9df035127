#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSignalSpy>

#include "platform/UserDefaults.h"
#include "support/TempHome.h"

using namespace orvik;

TEST(UserDefaults, TypedValuesSurviveReload) {
    test::TempHome home;
    const QString path = home.file("defaults.json");
    {
        UserDefaults d(path);
        QSignalSpy spy(&d, &UserDefaults::changed);
        EXPECT_TRUE(d.set("k.n", 2.5));
        EXPECT_TRUE(d.set("k.t", "3"));
        EXPECT_TRUE(d.set("k.b", true));
        EXPECT_TRUE(d.setData("k.d", QByteArray("\x00\x01", 2)));
        ASSERT_EQ(spy.count(), 4);
        EXPECT_EQ(spy.at(0).at(0).toString(), "k.n");
    }
    UserDefaults d(path);
    EXPECT_EQ(d.number("k.n"), 2.5);
    EXPECT_EQ(d.number("k.t"), std::nullopt);
    EXPECT_EQ(d.string("k.t"), "3");
    EXPECT_EQ(d.boolean("k.b"), true);
    EXPECT_EQ(d.number("k.b"), std::nullopt);
    EXPECT_EQ(d.data("k.d"), QByteArray("\x00\x01", 2));
    EXPECT_EQ(d.string("k.d"), std::nullopt);
    EXPECT_EQ(d.object("k.d"), std::nullopt);
    EXPECT_TRUE(d.remove("k.n"));
    EXPECT_FALSE(UserDefaults(path).contains("k.n"));
    EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, 0);
}

TEST(UserDefaults, CorruptFileStartsEmptyWithoutCrash) {
    test::TempHome home;
    const QString path = home.write("defaults.json", "not json");
    UserDefaults d(path);
    EXPECT_FALSE(d.contains("x"));
    EXPECT_TRUE(d.set("x", 1));
    EXPECT_EQ(UserDefaults(path).number("x"), 1);
}
