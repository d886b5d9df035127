#pragma once

#include <QCoreApplication>
#include <QMutex>
#include <QSemaphore>
#include <QStringList>
#include <QThread>
#include <memory>

#include "pet/OrvikSprites.h"
#include "pet/PetFrameLibrary.h"
#include "support/Hang.h"

namespace orvik::test {

// A frame library's reader that decodes as the program does and notes every frame file decoded on the main
// thread. The notes outlive this object, for reads still running when a test ends.
class FrameReads {
public:
    PetFrameLibrary::FrameReader reader() const {
        return [notes = notes_](const QString& path, int maxSide) {
            bool held = false;
            {
                const QMutexLocker lock(&notes->mutex);
                if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
                    notes->onMain << path;
                }
                held = path == notes->held;
            }
            if (held) {
                notes->gate.tryAcquire(1, kHangMs);
            }
            return OrvikSprites::readFrame(path, maxSide);
        };
    }
    // The files of the pet's data folder decoded on the main thread.
    QStringList onMain(const QString& petId) const {
        const QMutexLocker lock(&notes_->mutex);
        return notes_->onMain.filter(QStringLiteral("/pets/") + petId + QLatin1Char('/'));
    }

    // Holds the reads of `path` until release() (or, so that nothing hangs, until a hang is called).
    void holdBack(const QString& path) {
        const QMutexLocker lock(&notes_->mutex);
        notes_->held = path;
    }
    void release() { notes_->gate.release(1 << 20); }

private:
    struct Notes {
        QMutex mutex;
        QStringList onMain;
        QString held;
        QSemaphore gate;
    };
    std::shared_ptr<Notes> notes_ = std::make_shared<Notes>();
};

// A frame library's reader that decodes `held` only once `gate` is released (or, so that nothing hangs, after
// 30 s), and every other file at once, with `read`.
inline PetFrameLibrary::FrameReader holdingBack(
    const QString& held, std::shared_ptr<QSemaphore> gate,
    PetFrameLibrary::FrameReader read = &OrvikSprites::readFrame) {
    return [held, gate = std::move(gate), read = std::move(read)](const QString& path, int maxSide) {
        if (path == held) {
            gate->tryAcquire(1, 30000);
        }
        return read(path, maxSide);
    };
}

}  // namespace orvik::test
