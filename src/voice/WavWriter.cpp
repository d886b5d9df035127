/*
 * Streams 16-bit PCM into a new WAV file. create() opens the file and writes a header for zero
 * bytes, append() adds whole frames up to the size limit, and finish() seeks back to the start to
 * write the header again with the final byte count. Bytes of an incomplete frame wait in
 * partialFrame_ for the next append(); those still waiting at finish() are not written.
 */
#include "voice/WavWriter.h"

#include <algorithm>

#include "platform/WavHeader.h"

namespace orvik {

namespace {

constexpr int kBytesPerSample = 2;
constexpr qint64 kHeaderBytes = 44;

}  // namespace

WavWriter::WavWriter(const QString& path, int sampleRate, int channels, qint64 maxDataBytes)
    : file_(path),
      sampleRate_(sampleRate),
      channels_(channels),
      // The header's 32-bit sizes bound a file of any use.
      maxDataBytes_(std::min(maxDataBytes, qint64(0xFFFFFFFFLL) - kHeaderBytes)) {}

Result<std::unique_ptr<WavWriter>> WavWriter::create(const QString& path, int sampleRate, int channels,
                                                     qint64 maxDataBytes) {
    std::unique_ptr<WavWriter> writer(new WavWriter(path, sampleRate, channels, maxDataBytes));
    // Unbuffered, so a failed write shows at the call that made it.
    if (!writer->file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                            QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return writer->failure();
    }
    const QByteArray head = WavHeader::pcm16(sampleRate, channels, 0);
    if (writer->file_.write(head) != head.size()) {
        const Error error = writer->failure();
        writer->file_.close();
        QFile::remove(path);
        return error;
    }
    return writer;
}

Error WavWriter::failure() {
    return Error(ErrorSource::file, int(file_.error()), file_.errorString());
}

Result<void> WavWriter::append(const QByteArray& pcm) {
    if (failed_) {
        return *failed_;
    }
    const qint64 frameBytes = qint64(channels_) * kBytesPerSample;
    QByteArray frames = partialFrame_ + pcm;
    const qint64 whole = frames.size() - frames.size() % frameBytes;
    partialFrame_ = frames.mid(whole);
    const qint64 room = std::max<qint64>(0, maxDataBytes_ - dataBytes_);
    // With two channels a frame is 4 bytes, so 10 bytes give whole = 8 and leave 2 in
    // partialFrame_. If 6 bytes of room are left, 6 - 6 % 4 = 4, so one frame goes out and the
    // second is dropped without an error.
    frames.truncate(std::min(whole, room - room % frameBytes));
    if (frames.isEmpty()) {
        return {};
    }
    const qint64 written = file_.write(frames);
    if (written > 0) {
        // A short write can end inside a frame. Counting full frames alone keeps the size that
        // finish() puts in the header a multiple of the frame size.
        dataBytes_ += written - written % frameBytes;
    }
    if (written != frames.size()) {
        failed_ = failure();
        return *failed_;
    }
    return {};
}

Result<void> WavWriter::finish() {
    if (!file_.isOpen()) {
        return {};
    }
    // Also after a failed write: the samples that did get out still make a whole file.
    const QByteArray head = WavHeader::pcm16(sampleRate_, channels_, dataBytes_);
    const bool patched = file_.seek(0) && file_.write(head) == head.size();
    // Read before close(), which clears the file's error.
    const Error error = patched ? Error() : failure();
    file_.close();
    if (!patched) {
        return error;
    }
    return {};
}

}  // namespace orvik
