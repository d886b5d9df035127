#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "platform/LoadableModule.h"
#include "platform/WebpModule.h"
#include "support/StderrCapture.h"

using namespace orvik;

namespace {

QString clean(const QString& path) {
    return QDir::cleanPath(path);
}

}  // namespace

// A build folder may be removed and made again by anyone: only a program that runs from the build tree looks
// there; an installed one looks beside itself alone.
TEST(LoadableModule, OnlyAProgramInTheBuildTreeSearchesTheBuildFolder) {
    const QString tree = QStringLiteral(ORVIK_BINARY_DIR);
    const QString modules = tree + QStringLiteral("/modules");
    const struct {
        const char* name;
        QString program;
        QStringList folders;
    } cases[] = {
        {"installed", "/opt/orvik/bin/orvik", {"/opt/orvik/lib/orvik"}},
        {"the reader installed among the modules",
         "/opt/orvik/lib/orvik/orvik-picture-reader",
         {"/opt/orvik/lib/orvik", "/opt/orvik/lib/lib/orvik"}},
        {"beside the build tree, its name longer", tree + "-old/orvik", {clean(tree + "/../lib/orvik")}},
        {"in the build tree", tree + "/orvik", {clean(tree + "/../lib/orvik"), modules}},
        {"the reader in the build folder",
         modules + "/orvik-picture-reader",
         {clean(tree + "/lib/orvik"), modules}},
        {"a test in the build tree", tree + "/tests/platform_tests", {clean(tree + "/lib/orvik"), modules}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LoadableModule::searchPath(c.program), c.folders) << c.name;
    }
}

// Whoever may change a module file or its folder runs their code as this user when it is loaded: such a file
// is refused, with a line that says why. A module that is the user's own and that only the user may write
// loads.
TEST(LoadableModule, RefusesAModuleThatAnotherUserOwnsOrMayWrite) {
    const QString built =
        QStringLiteral(ORVIK_BINARY_DIR "/modules/") + QString::fromLatin1(WebpModule::kFile);
    ASSERT_TRUE(QFile::exists(built));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const bool root = ::geteuid() == 0;
    constexpr uid_t kOther = 65534;
    const struct {
        const char* name;
        mode_t file;
        mode_t folder;
        bool otherOwnsFile;
        bool otherOwnsFolder;
        bool linked;  // the module a link to the file
        bool loads;
    } cases[] = {
        {"own, 0755", 0755, 0755, false, false, false, true},
        {"own, 0500 in 0700", 0500, 0700, false, false, false, true},
        {"others may write it", 0757, 0755, false, false, false, false},
        {"its group may write it", 0775, 0755, false, false, false, false},
        {"others may write its folder", 0755, 0777, false, false, false, false},
        {"its group may write its folder", 0755, 0775, false, false, false, false},
        {"a link to a file others may write", 0757, 0755, false, false, true, false},
        {"another user owns it", 0755, 0755, true, false, false, false},
        {"another user owns its folder", 0755, 0755, false, true, false, false},
    };
    int row = 0;
    for (const auto& c : cases) {
        if ((c.otherOwnsFile || c.otherOwnsFolder) && !root) {
            continue;  // only root can give a file away
        }
        const QString folder = dir.filePath(QString::number(++row));
        ASSERT_TRUE(QDir().mkpath(folder)) << c.name;
        const QString file = folder + QStringLiteral("/module.so");
        ASSERT_TRUE(QFile::copy(built, file)) << c.name;
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.file), 0) << c.name;
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.folder), 0) << c.name;
        if (c.otherOwnsFile) {
            ASSERT_EQ(::chown(QFile::encodeName(file).constData(), kOther, kOther), 0) << c.name;
        }
        if (c.otherOwnsFolder) {
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), kOther, kOther), 0) << c.name;
        }
        QString opened = file;
        if (c.linked) {
            opened = dir.filePath(QStringLiteral("link-%1.so").arg(row));
            ASSERT_TRUE(QFile::link(file, opened)) << c.name;
        }
        QString why;
        void* handle = nullptr;
        QByteArray said;
        {
            const test::StderrCapture stderrText;
            handle = LoadableModule::open(opened, &why);
            said = stderrText.text();
        }
        EXPECT_EQ(handle != nullptr, c.loads) << c.name << ": " << why.toStdString();
        EXPECT_EQ(!LoadableModule::distrusted(opened).has_value(), c.loads) << c.name;
        if (c.loads) {
            EXPECT_NE(::dlsym(handle, WebpModule::kEntry), nullptr) << c.name;
            EXPECT_TRUE(why.isEmpty()) << c.name;
        } else {
            EXPECT_TRUE(said.contains("[MODULE] refused")) << c.name << ": " << said.toStdString();
            EXPECT_TRUE(said.contains(QFile::encodeName(opened))) << c.name << ": " << said.toStdString();
            EXPECT_FALSE(why.isEmpty()) << c.name;
        }
        // Let the temporary folder go.
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
}
