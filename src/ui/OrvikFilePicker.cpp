#include "ui/OrvikFilePicker.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeDatabase>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QTreeView>
#include <algorithm>
#include <iterator>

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

// The most of the screen's available width and height the dialog takes.
constexpr double kMostOfScreen = 0.8;
// A name column about this many Latin letters wide: a camera's or a recorder's file name reads whole.
constexpr int kNameLetters = 30;

// The widest text the list shows in its size, type and date columns for the files it offers: sizes and
// dates as Qt's file list writes them (the system locale, IEC units), types as the files' type names.
QString widestOf(const QFontMetrics& metrics, const QStringList& texts) {
    QString widest;
    int most = -1;
    for (const QString& text : texts) {
        if (const int width = metrics.horizontalAdvance(text); width > most) {
            most = width;
            widest = text;
        }
    }
    return widest;
}

QStringList sizeSamples() {
    const QLocale locale = QLocale::system();
    QStringList samples{locale.formattedDataSize(1023)};
    for (qint64 unit = 1024; unit <= (qint64(1) << 40); unit *= 1024) {
        samples << locale.formattedDataSize(unit * 1024 - 1);
    }
    return samples;
}

QStringList dateSamples() {
    // Two-digit months, days and hours, and an afternoon where a locale writes one.
    const QDateTime late(QDate(2026, 12, 28), QTime(23, 58));
    return {QLocale::system().toString(late, QLocale::ShortFormat)};
}

QStringList typeSamples(const QString& patterns) {
    const QMimeDatabase types;
    QStringList samples{QCoreApplication::translate("QAbstractFileIconProvider", "Folder")};
    for (const QString& pattern : patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QMimeType type =
            types.mimeTypeForFile(QStringLiteral("sample") + pattern.mid(1), QMimeDatabase::MatchExtension);
        samples << (type.comment().isEmpty() ? type.name() : type.comment());
    }
    return samples;
}

// Sizes the picker as it is about to show, its layout done, before it is centred: the list's size, type and
// date columns follow what they show, the name takes the rest, and the dialog is wide enough for all four
// at the sizes above, measured in the dialog's own font and Latin letters, so a script's wider average
// character does not widen it; never more than kMostOfScreen of the screen's available area.
class FitWhenShown : public QObject {
public:
    explicit FitWhenShown(QString patterns) : patterns_(std::move(patterns)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            fit(*static_cast<QWidget*>(watched));
        }
        return false;
    }

private:
    void fit(QWidget& dialog) const {
        auto* list = dialog.findChild<QTreeView*>();
        if (list == nullptr) {
            return;
        }
        QHeaderView* header = list->header();
        const QFontMetrics metrics = list->fontMetrics();
        const QStyle* style = list->style();
        // An item's text stands this far inside its column, as the list's items draw it.
        const int textMargins = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
        // The name, size, type and date columns, in Qt's order.
        const QStringList samples[] = {
            {QString(kNameLetters, QLatin1Char('x'))}, sizeSamples(), typeSamples(patterns_), dateSamples()};
        int columns = 0;
        for (int column = 0; column < std::min(header->count(), int(std::size(samples))); ++column) {
            if (header->isSectionHidden(column)) {
                continue;
            }
            const int icon = column == 0 ? list->iconSize().width() : 0;
            const int content = icon + metrics.horizontalAdvance(widestOf(metrics, samples[column]));
            columns += std::max(header->sectionSizeHint(column), content + 2 * textMargins);
            header->setSectionResizeMode(column,
                                         column == 0 ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
        }
        // What the dialog holds beside the list's columns: the side bar, the margins, a scroll bar's room.
        const int beside = dialog.width() - list->viewport()->width() +
                           style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
        QSize size(beside + columns, 0);
        size.setHeight(std::max(dialog.sizeHint().height(), size.width() * 5 / 8));
        if (const QScreen* screen = dialog.screen()) {
            const QSize most = screen->availableSize() * kMostOfScreen;
            size = size.boundedTo(most);
        }
        dialog.resize(size.expandedTo(dialog.minimumSize()));
    }

    QString patterns_;
};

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
    // Qt's own dialog: one that can be kept above the desktop pet and sized for its columns.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("选择"));
    dialog.setOption(QFileDialog::ReadOnly);  // no new folders from here
    dialog.setWindowModality(Qt::ApplicationModal);
    // Above the desktop pet, which floats above other windows and would cover the dialog's buttons.
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    FitWhenShown fit(setup.patterns);
    dialog.installEventFilter(&fit);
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
