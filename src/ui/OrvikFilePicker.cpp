#include "ui/OrvikFilePicker.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QThread>

#include "companion/Personas.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/OrvikHome.h"
#include "platform/UserHome.h"

namespace orvik::OrvikFilePicker {

namespace {

// Pictures and samples are loaded whole; nothing larger is copied (the picked file is handed on instead).
constexpr qint64 kMaxCopyBytes = 64 * 1024 * 1024;

struct DialogSetup {
    QString message;
    QString filter;
};

const DialogSetup kImageDialog{
    QStringLiteral("选择一张宠物参考图（JPG / PNG / HEIC）"),
    QStringLiteral("*.jpg *.jpeg *.png *.heic *.heif *.webp *.gif *.bmp *.tif *.tiff"),
};
const DialogSetup kAudioDialog{
    QStringLiteral("选择一段参考音频（建议 10–20 秒，mp3/wav）"),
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
    QFileDialog dialog(nullptr, setup.message, preferredStartDirectory(), setup.filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("选择"));
    dialog.setOption(QFileDialog::ReadOnly);  // no new folders from here
    dialog.setWindowModality(Qt::ApplicationModal);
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
