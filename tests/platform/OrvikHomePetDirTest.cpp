/*
 * Checks that ensurePetDir makes the pet folder and its parents closed to group and others, and
 * refuses an id that is empty, is the parent folder or holds a slash.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "platform/OrvikHome.h"
#include "support/TempHome.h"

using namespace orvik;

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
    // Refusing a/b must not leave its first part behind.
    EXPECT_FALSE(QDir(home.file(".orvik/pets/a")).exists());
}
