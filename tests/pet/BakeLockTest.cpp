#include "pet/BakeLock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "pet/OrvikSprites.h"
#include "platform/OrvikHome.h"
#include "support/TempHome.h"

using namespace orvik;

namespace {

QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

void write(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("png") == 3) << path.toStdString();
}

}  // namespace

TEST(BakeLock, SharedHoldersKeepOutTheOneWhoClearsAndTheLastTakesTheFileAway) {
    test::TempHome home;
    const QString pet = *OrvikHome::ensurePetDir("custom-lock");
    {
        const BakeLock first = BakeLock::shared(pet);
        const BakeLock second = BakeLock::shared(pet);
        EXPECT_TRUE(first.held());
        EXPECT_TRUE(second.held());
        EXPECT_FALSE(BakeLock::alone(pet).has_value());
    }
    EXPECT_FALSE(QFileInfo::exists(BakeLock::pathIn(pet)));
    {
        const std::optional<BakeLock> alone = BakeLock::alone(pet);
        ASSERT_TRUE(alone.has_value());
        EXPECT_FALSE(BakeLock::alone(pet).has_value());
    }
    EXPECT_EQ(entries(pet), QStringList());

    // A link in the lock file's place is never followed: nobody holds it, and nothing is cleared.
    ASSERT_TRUE(QFile::link(home.file("elsewhere"), BakeLock::pathIn(pet)));
    EXPECT_FALSE(BakeLock::shared(pet).held());
    EXPECT_FALSE(BakeLock::alone(pet).has_value());
    EXPECT_FALSE(QFileInfo::exists(home.file("elsewhere")));
}

// A render of a developer mode stages a set into the pet's folder while the application starts: its staging
// folder stays until it lets go of the lock, and is cleared at the next start after it was cut short.
TEST(BakeLock, AStartLeavesTheStagingOfAnotherProcessThatBakes) {
    test::TempHome home;
    const QString pet = *OrvikHome::ensurePetDir("custom-gen");
    write(pet + "/.wave.baking/000.png");
    write(pet + "/.sit.baking.replaced/000.png");

    QProcess baker;
    baker.start("sh",
                {"-c", "exec 9>>\"$0\" && flock -s 9 && echo held && read line", BakeLock::pathIn(pet)});
    ASSERT_TRUE(baker.waitForReadyRead(60000)) << baker.readAllStandardError().toStdString();
    ASSERT_EQ(baker.readAllStandardOutput(), "held\n");

    OrvikSprites::removeCutBakes();
    EXPECT_EQ(entries(pet + "/.wave.baking"), QStringList{"000.png"});
    EXPECT_EQ(entries(pet + "/.sit.baking.replaced"), QStringList{"000.png"});

    baker.closeWriteChannel();
    ASSERT_TRUE(baker.waitForFinished(60000));
    OrvikSprites::removeCutBakes();
    EXPECT_EQ(entries(pet), QStringList{"sit"});
}
