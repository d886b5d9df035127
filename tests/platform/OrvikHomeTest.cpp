#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "platform/OrvikHome.h"
#include "support/TempHome.h"

using namespace orvik;

TEST(OrvikHome, EnsureMakesPrivateFolderAndInbox) {
    test::TempHome home;
    ASSERT_TRUE(OrvikHome::ensure());
    EXPECT_EQ(OrvikHome::dir(), home.file(".orvik"));
    EXPECT_EQ(QFileInfo(OrvikHome::dir()).permissions() & 0x0077, 0);
    EXPECT_EQ(QFileInfo(OrvikHome::decisionsDir()).permissions() & 0x0077, 0);
    EXPECT_EQ(QFileInfo(OrvikHome::inboxPath()).permissions() & 0x0077, 0);
    EXPECT_EQ(QFileInfo(OrvikHome::inboxPath()).size(), 0);
    EXPECT_EQ(OrvikHome::petDir(".."), std::nullopt);
    EXPECT_EQ(OrvikHome::petDir("orvik"), home.file(".orvik/pets/orvik"));
    EXPECT_EQ(OrvikHome::petFile("orvik", "voice.json"), home.file(".orvik/pets/orvik/voice.json"));
    EXPECT_EQ(OrvikHome::petFile("orvik", "../x"), std::nullopt);
    EXPECT_EQ(OrvikHome::petFile("..", "voice.json"), std::nullopt);
}

TEST(OrvikHome, EnsurePetDirIsPrivateAndRefusesUnsafeIds) {
    test::TempHome home;
    const auto dir = OrvikHome::ensurePetDir("custom-1");
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, home.file(".orvik/pets/custom-1"));
    for (const QString& path : {OrvikHome::dir(), OrvikHome::petsDir(), *dir}) {
        EXPECT_TRUE(QFileInfo(path).isDir()) << path.toStdString();
        EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, 0) << path.toStdString();
    }
    for (const char* bad : {"", "..", "a/b"}) {
        EXPECT_EQ(OrvikHome::ensurePetDir(bad), std::nullopt) << bad;
    }
    EXPECT_FALSE(QDir(home.file(".orvik/pets/a")).exists());
}
