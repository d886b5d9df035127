#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace orvik::test {

// Counts the complete writes of one file as the kernel saw them: a file written in place is closed after
// writing, and a file saved atomically is renamed onto its name. The events wait in the kernel until count()
// reads them, so no event loop has to run. The file's folder is created when missing.
class FileWrites {
public:
    explicit FileWrites(const QString& path) : name_(QFileInfo(path).fileName().toUtf8()) {
        const QString dir = QFileInfo(path).absolutePath();
        QDir().mkpath(dir);
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) {
            watch_ = inotify_add_watch(fd_, QFile::encodeName(dir).constData(), IN_CLOSE_WRITE | IN_MOVED_TO);
        }
    }
    ~FileWrites() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileWrites(const FileWrites&) = delete;
    FileWrites& operator=(const FileWrites&) = delete;

    bool ok() const { return fd_ >= 0 && watch_ >= 0; }

    // The writes since the last call.
    int count() {
        int writes = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) {
                return writes;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && QByteArray(event->name) == name_) {
                    ++writes;
                }
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    QByteArray name_;
    int fd_ = -1;
    int watch_ = -1;
};

}  // namespace orvik::test
