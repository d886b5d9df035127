#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <functional>
#include <memory>
#include <thread>

#include "cloud/L10n.h"
#include "companion/Personas.h"
#include "platform/Files.h"
#include "platform/OrvikHome.h"
#include "platform/QtTranslations.h"
#include "support/Await.h"
#include "support/FakeClock.h"
#include "support/TempHome.h"
#include "ui/OrvikFilePicker.h"

using namespace orvik;
using namespace orvik::test;

namespace {

using Picker = void (*)(OrvikFilePicker::Callback);

// Every answer a pick gave, in order.
struct Answers {
    QList<std::optional<QString>> paths;
    OrvikFilePicker::Callback callback() {
        return [this](std::optional<QString> path) { paths.append(std::move(path)); };
    }
};

// Picks through the self-answering dialog, from the main thread.
Answers pickOnce(Picker picker, std::optional<QString> chosen) {
    OrvikFilePicker::setNextFileName(std::move(chosen));
    Answers answers;
    picker(answers.callback());
    return answers;
}

// Picks through the real dialog, which `look` sees while it is shown; then the dialog is closed, which is a
// cancel. False when no file dialog showed.
bool pickWithDialog(Picker picker, const std::function<void(QFileDialog&)>& look) {
    bool shown = false;
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            shown = true;
            look(*dialog);
        }
        if (modal != nullptr) {
            modal->close();
        }
    });
    Answers answers;
    picker(answers.callback());
    EXPECT_EQ(answers.paths, (QList<std::optional<QString>>{std::nullopt}));
    return shown;
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 0777;
}

class FilePicker : public ::testing::Test {
protected:
    TempHome home;
    FakeClock clock{QDateTime::fromSecsSinceEpoch(1'767'600'000, Qt::UTC)};
};

}  // namespace

TEST_F(FilePicker, CancelAnswersOnceWithNothing) {
    for (Picker picker : {&OrvikFilePicker::pickImage, &OrvikFilePicker::pickAudio}) {
        const Answers answers = pickOnce(picker, std::nullopt);
        ASSERT_EQ(answers.paths.size(), 1);
        EXPECT_EQ(answers.paths.first(), std::nullopt);
    }
}

TEST_F(FilePicker, AudioIsCopiedUnderTheTimeWithItsOwnExtension) {
    struct Case {
        const char* picked;
        const char* copy;
    };
    for (const Case& c : {Case{"Music/Voice.MP3", ".orvik/pending-audio/clone-1767600000.MP3"},
                          Case{"Music/sample", ".orvik/pending-audio/clone-1767600000.wav"}}) {
        SCOPED_TRACE(c.picked);
        const QString picked = home.write(c.picked, "ID3 sample");
        const Answers answers = pickOnce(&OrvikFilePicker::pickAudio, picked);
        ASSERT_EQ(answers.paths.size(), 1);
        EXPECT_EQ(answers.paths.first(), home.file(c.copy));
        EXPECT_EQ(readFile(home.file(c.copy)), "ID3 sample");
        EXPECT_EQ(modeOf(home.file(c.copy)), 0600u);
        EXPECT_EQ(modeOf(home.file(".orvik/pending-audio")), 0700u);
    }
}

TEST_F(FilePicker, ASecondAudioPickInTheSameSecondReplacesTheCopy) {
    const QString first = home.write("a.wav", "first");
    const QString second = home.write("b.wav", "second");
    const auto copy = pickOnce(&OrvikFilePicker::pickAudio, first).paths.value(0);
    ASSERT_TRUE(copy);
    EXPECT_EQ(pickOnce(&OrvikFilePicker::pickAudio, second).paths.value(0), copy);
    EXPECT_EQ(readFile(*copy), "second");
}

TEST_F(FilePicker, ImageIsCopiedToThePendingFolder) {
    struct Case {
        const char* picked;
        const char* extension;
    };
    for (const Case& c : {Case{"Pictures/cat.JPG", ".JPG"}, Case{"Pictures/cat", ".png"}}) {
        SCOPED_TRACE(c.picked);
        const QString picked = home.write(c.picked, "picture bytes");
        const Answers answers = pickOnce(&OrvikFilePicker::pickImage, picked);
        ASSERT_EQ(answers.paths.size(), 1);
        ASSERT_TRUE(answers.paths.first());
        const QFileInfo copy(*answers.paths.first());
        EXPECT_EQ(copy.absolutePath(), *Personas::appSupportDir() + "/pending");
        EXPECT_TRUE(copy.fileName().startsWith("source-")) << copy.fileName().toStdString();
        EXPECT_TRUE(copy.fileName().endsWith(c.extension)) << copy.fileName().toStdString();
        EXPECT_EQ(readFile(copy.filePath()), "picture bytes");
    }
}

// Without a copy the picked file itself is handed on: a storage folder that cannot be made, a file that
// cannot be read.
TEST_F(FilePicker, WithoutACopyThePickedFileIsHandedOn) {
    home.write(".orvik/pending-audio", "a file in the folder's place");
    const QString sample = home.write("voice.wav", "RIFF");
    EXPECT_EQ(pickOnce(&OrvikFilePicker::pickAudio, sample).paths, (QList<std::optional<QString>>{sample}));

    const QString gone = home.file("gone.png");
    EXPECT_EQ(pickOnce(&OrvikFilePicker::pickImage, gone).paths, (QList<std::optional<QString>>{gone}));
}

TEST_F(FilePicker, OpensInDownloadsThenDesktopThenHome) {
    EXPECT_EQ(OrvikFilePicker::preferredStartDirectory(), home.path());
    home.write("Downloads", "a file, not a folder");
    EXPECT_EQ(OrvikFilePicker::preferredStartDirectory(), home.path());
    ASSERT_TRUE(QDir(home.path()).mkdir("Desktop"));
    EXPECT_EQ(OrvikFilePicker::preferredStartDirectory(), home.file("Desktop"));
    ASSERT_TRUE(QFile::remove(home.file("Downloads")));
    ASSERT_TRUE(QDir(home.path()).mkdir("Downloads"));
    EXPECT_EQ(OrvikFilePicker::preferredStartDirectory(), home.file("Downloads"));
}

TEST_F(FilePicker, FromAWorkerThreadThePickRunsOnTheMainThread) {
    const QString picked = home.write("take.mp3", "mp3");
    OrvikFilePicker::setNextFileName(picked);
    int calls = 0;
    bool onMain = false;
    bool calledBeforeReturn = true;
    std::thread worker([&] {
        OrvikFilePicker::pickAudio([&](std::optional<QString>) {
            ++calls;
            onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        });
        calledBeforeReturn = calls != 0;
    });
    worker.join();
    EXPECT_FALSE(calledBeforeReturn);
    ASSERT_TRUE(spinUntil([&] { return calls > 0; }));
    settle();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onMain);
}

// The real dialog: its message as the title, "选择" on the accept button, only its own file types, opened in
// the start folder; closing it is a cancel.
TEST_F(FilePicker, TheDialogAsksForItsOwnKindOfFile) {
    ASSERT_TRUE(QDir(home.path()).mkdir("Downloads"));
    struct Case {
        Picker picker;
        QString title;
        QString pattern;
    };
    for (const Case& c :
         {Case{&OrvikFilePicker::pickImage, "选择一张宠物参考图（JPG / PNG / HEIC）", "*.heic"},
          Case{&OrvikFilePicker::pickAudio, "选择一段参考音频（建议 10–20 秒，mp3/wav）", "*.mp3"}}) {
        SCOPED_TRACE(c.title.toStdString());
        QString title;
        QString accept;
        QStringList filters;
        QString folder;
        ASSERT_TRUE(pickWithDialog(c.picker, [&](QFileDialog& dialog) {
            title = dialog.windowTitle();
            accept = dialog.labelText(QFileDialog::Accept);
            filters = dialog.nameFilters();
            folder = dialog.directory().absolutePath();
        }));
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(accept, "选择");
        ASSERT_EQ(filters.size(), 1);
        EXPECT_TRUE(filters.first().contains(c.pattern)) << filters.first().toStdString();
        EXPECT_EQ(folder, home.file("Downloads"));
    }
}

// Qt's own texts come in the user's language once its translation is in, and the list's filter is named in
// the language of the program's two-language texts.
TEST_F(FilePicker, SpeaksTheUsersLanguage) {
    struct Case {
        const char* language;
        const char* cancel;
        const char* copy;  // the text field menu's copy, without its shortcut mark
        QString imageFilter;
        QString audioFilter;
    };
    for (const Case& c : {Case{"zh-CN", "取消", "复制", "图片 (*.jpg ", "音频 (*.mp3 "},
                          Case{"en-US", "Cancel", "Copy", "Images (*.jpg ", "Audio (*.mp3 "}}) {
        SCOPED_TRACE(c.language);
        L10n::setPreferredLanguagesForTesting(QStringList{c.language});
        // Deleting the translator takes it out of the application again.
        const std::unique_ptr<QTranslator> translator(installQtTranslations(QLocale(c.language)));
        if (QString(c.language).startsWith("zh")) {
            EXPECT_NE(translator, nullptr) << "Qt's translations are not installed";
        }

        QLineEdit field;
        const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
        QStringList items;
        for (const QAction* action : menu->actions()) {
            items << action->text().remove('&');
        }
        EXPECT_EQ(items.filter(QRegularExpression(QStringLiteral("^%1").arg(c.copy))).size(), 1)
            << items.join(" | ").toStdString();

        for (const auto& [picker, filter] : {std::pair{&OrvikFilePicker::pickImage, c.imageFilter},
                                             std::pair{&OrvikFilePicker::pickAudio, c.audioFilter}}) {
            QString cancel;
            QStringList filters;
            ASSERT_TRUE(pickWithDialog(picker, [&](QFileDialog& dialog) {
                filters = dialog.nameFilters();
                if (auto* box = dialog.findChild<QDialogButtonBox*>()) {
                    cancel = box->button(QDialogButtonBox::Cancel)->text();
                }
            }));
            EXPECT_EQ(cancel, c.cancel);
            ASSERT_EQ(filters.size(), 1);
            EXPECT_TRUE(filters.first().startsWith(filter)) << filters.first().toStdString();
            EXPECT_TRUE(filters.first().endsWith(")")) << filters.first().toStdString();
        }
    }
    L10n::setPreferredLanguagesForTesting(std::nullopt);
}

// The picker stands above the desktop pet, which floats above other windows, and takes at most about 80 % of
// the screen's available area. Its list shows the name, size, type and date columns side by side without
// scrolling unless the dialog is that large, and a size and a date read whole, at the font sizes desktops
// use.
TEST_F(FilePicker, OpensAboveThePetAndWideEnoughForEveryColumn) {
    ASSERT_TRUE(QDir(home.path()).mkdir("Downloads"));
    // A photo of 37.5 KiB and a panorama just short of a GiB, both changed late on a late day of the year.
    const QDateTime late(QDate(2026, 12, 28), QTime(23, 58));
    for (const auto& [name, bytes] : {std::pair{"IMG_20261228_235800.jpg", qint64(38'400)},
                                      std::pair{"panorama.heic", qint64(1024) * 1024 * 1024 - 1}}) {
        QFile file(home.file(QStringLiteral("Downloads/") + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(bytes));  // sparse: no gigabyte is written
        ASSERT_TRUE(file.setFileTime(late, QFileDevice::FileModificationTime));
    }
    const QFont original = QApplication::font();
    for (const int points : {9, 11, 14}) {
        SCOPED_TRACE(testing::Message() << points << " pt");
        QFont font = original;
        font.setPointSize(points);
        QApplication::setFont(font);
        // As at the user's first pick: no column widths that Qt kept from an earlier dialog.
        QSettings(QSettings::UserScope, QStringLiteral("QtProject")).remove(QStringLiteral("FileDialog"));
        bool above = false;
        QSize size;
        QSize most;
        int rows = 0;
        int columns = 0;
        int columnsWidth = 0;
        int listWidth = 0;
        QList<std::pair<int, int>> shownAndNeeded;  // the size, type and date columns
        ASSERT_TRUE(pickWithDialog(&OrvikFilePicker::pickImage, [&](QFileDialog& dialog) {
            above = dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            dialog.setViewMode(QFileDialog::Detail);
            const auto* list = dialog.findChild<QTreeView*>();
            if (list == nullptr) {
                return;
            }
            const QDeadlineTimer loaded(test::kHang);
            while (list->model()->rowCount(list->rootIndex()) < 2 && !loaded.hasExpired()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            }
            QCoreApplication::processEvents();  // laid out at its size, the columns at their contents
            size = dialog.size();
            most = dialog.screen()->availableSize() * 0.8;
            rows = list->model()->rowCount(list->rootIndex());
            const QHeaderView* header = list->header();
            columns = header->count() - header->hiddenSectionCount();
            columnsWidth = header->length();
            listWidth = list->viewport()->width();
            // What the column's items take, as the view measures them (public on the base class only).
            const QAbstractItemView* items = list;
            for (int column = 1; column < header->count(); ++column) {
                shownAndNeeded << std::pair{header->sectionSize(column), items->sizeHintForColumn(column)};
            }
        }));
        EXPECT_TRUE(above);
        ASSERT_EQ(rows, 2);
        EXPECT_LE(size.width(), most.width() + 1);
        EXPECT_LE(size.height(), most.height() + 1);
        EXPECT_EQ(columns, 4);
        const bool largest = size.width() >= most.width() - 1;
        EXPECT_TRUE(columnsWidth <= listWidth || largest)
            << "columns " << columnsWidth << " px, list " << listWidth << " px";
        ASSERT_EQ(shownAndNeeded.size(), 3);
        for (const auto& [shown, needed] : shownAndNeeded) {
            EXPECT_GE(shown, needed) << "a column cuts what it shows";
        }
    }
    QApplication::setFont(original);
}
