#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>
#include <optional>

#include "core/Result.h"

namespace orvik {

// A WAV file of 16-bit PCM (RIFF, little-endian samples), written as the samples arrive. The header's sizes
// are filled in by finish(); until then they read 0. Samples go out in whole frames only, and never more than
// `maxDataBytes` of them: what comes after is dropped.
class WavWriter {
public:
    // Creates `path` anew, readable and writable by the owner only; an existing file or link is never opened.
    static Result<std::unique_ptr<WavWriter>> create(const QString& path, int sampleRate, int channels,
                                                     qint64 maxDataBytes);

    // Writes the samples. After a failed write every further call gives that same error.
    Result<void> append(const QByteArray& pcm);
    // Fills in the header's sizes (of the samples written, also after a failed write) and closes the file.
    Result<void> finish();

    qint64 dataBytes() const { return dataBytes_; }

private:
    WavWriter(const QString& path, int sampleRate, int channels, qint64 maxDataBytes);
    Error failure();

    QFile file_;
    int sampleRate_;
    int channels_;
    qint64 maxDataBytes_;
    qint64 dataBytes_ = 0;
    QByteArray partialFrame_;
    std::optional<Error> failed_;
};

}  // namespace orvik
