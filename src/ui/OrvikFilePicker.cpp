#include "ui/OrvikFilePicker.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QScreen>
#include <QThread>

#include "cloud/L10n.h"
#include "companion/Personas.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/OrvikHome.h"
#include "platform/UserHome.h"

namespace orvik::OrvikFilePicker {

namespace {

// Pictures and samples are loaded whole; nothing larger is copied (the picked file is handed on instead).
constexpr qint64 kMaxCopyBytes = 64 * 1024 * 1024;

// The dialog in characters and lines of its font: wide enough for the list's name, size, type and date
// columns side by side (Qt sizes those by the font too), which its own first size cuts off; never larger than
// the screen.
constexpr int kDialogChars = 110;
constexpr int kDialogLines = 38;

QSize dialogSize(const QWidget& dialog) {
    const QFontMetrics metrics = dialog.fontMetrics();
    const QSize size(metrics.averageCharWidth() * kDialogChars, metrics.height() * kDialogLines);
    const QScreen* screen = dialog.screen();
    return screen != nullptr ? size.boundedTo(screen->availableSize()) : size;
}

struct DialogSetup {
    QString message;
    const char* chineseKind;
    const char* englishKind;
    QString patterns;

    // The filter as the list names it, in the language the program's two-language texts follow.
    QString filter() const {
        return (L10n::isChinese() ? QString::fromUtf8(chineseKind) : QString::fromUtf8(englishKind)) +
               QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
};

const DialogSetup kImageDialog{
    QStringLiteral("选择一张宠物参考图（JPG / PNG / HEIC）"),
    "图片",
    "Images",
    QStringLiteral("*.jpg *.jpeg *.png *.heic *.heif *.webp *.gif *.bmp *.tif *.tiff"),
};
const DialogSetup kAudioDialog{
    QStringLiteral("选择一段参考音频（建议 10–20 秒，mp3/wav）"),
    "音频",
    "Audio",
    QStringLiteral("*.mp3 *.wav *.aif *.aiff *.m4a *.aac *.flac *.ogg *.opus"),
};

// Set by a test: the answer of the next pick (an inner none: cancelled).
std::optional<std::optional<QString>> nextAnswer;

std::optional<QString> runDialog(const DialogSetup& setup) {
    if (nextAnswer) {
        const std::optional<QString> answer = *nextAnswer;
        nextAnswer.reset();
        return answer;
    }
    QFileDialog dialog(nullptr, setup.message, preferredStartDirectory(), setup.filter());
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("选择"));
    dialog.setOption(QFileDialog::ReadOnly);  // no new folders from here
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.resize(dialogSize(dialog));
    dialog.raise();
    dialog.activateWindow();
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList picked = dialog.selectedFiles();
    if (picked.isEmpty() || picked.first().isEmpty()) {
        return std::nullopt;
    }
    return picked.first();
}

QString copyImage(const QString& picked) {
    const auto bytes = readRegularFile(picked, kMaxCopyBytes);
    if (!bytes) {
        return picked;
    }
    const QString suffix = QFileInfo(picked).suffix();
    return Personas::savePendingImage(*bytes, suffix.isEmpty() ? QStringLiteral("png") : suffix,
                                      QStringLiteral("source"))
        .value_or(picked);
}

QString copyAudio(const QString& picked) {
    const QString folder = OrvikHome::path(QStringLiteral("pending-audio"));
    (void)ensurePrivateDir(folder);
    const QString suffix = QFileInfo(picked).suffix();
    const QString name = QStringLiteral("clone-") +
                         QString::number(Clock::shared().now().toSecsSinceEpoch()) + QLatin1Char('.') +
                         (suffix.isEmpty() ? QStringLiteral("wav") : suffix);
    if (!isSafePathComponent(name)) {
        return picked;
    }
    const auto bytes = readRegularFile(picked, kMaxCopyBytes);
    const QString destination = folder + QLatin1Char('/') + name;
    if (!bytes || !writeFileAtomic(destination, *bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return picked;
    }
    return destination;
}

void pick(const DialogSetup& setup, QString (*copy)(const QString&), Callback onMain) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    if (QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(
            app, [&setup, copy, onMain = std::move(onMain)] { pick(setup, copy, onMain); },
            Qt::QueuedConnection);
        return;
    }
    const std::optional<QString> picked = runDialog(setup);
    if (!picked) {
        onMain(std::nullopt);
        return;
    }
    onMain(copy(*picked));
}

}  // namespace

QString preferredStartDirectory() {
    const QString home = UserHome::path();
    for (const QString& name : {QStringLiteral("Downloads"), QStringLiteral("Desktop")}) {
        const QString candidate = QDir(home).filePath(name);
        if (QFileInfo(candidate).isDir()) {
            return candidate;
        }
    }
    return home;
}

void pickImage(Callback onMain) {
    pick(kImageDialog, &copyImage, std::move(onMain));
}

void pickAudio(Callback onMain) {
    pick(kAudioDialog, &copyAudio, std::move(onMain));
}

void setNextFileName(std::optional<QString> path) {
    nextAnswer = std::move(path);
}

}  // namespace orvik::OrvikFilePicker
