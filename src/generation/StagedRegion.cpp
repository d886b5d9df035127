#include "generation/StagedRegion.h"

#include <zstd.h>
#include <QFile>
#include <cstring>
#include <memory>
#include <vector>

namespace orvik::StagedRegion {

namespace {

// zstd's fastest regular level: on keyed frames about four times as fast as deflate's fastest, both ways,
// and the files come out no larger.
constexpr int kLevel = 1;

struct FreeCompressor {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};
struct FreeDecompressor {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

bool compressRows(QFile& out, const QImage& bitmap, const QRect& region) {
    const std::unique_ptr<ZSTD_CCtx, FreeCompressor> context(ZSTD_createCCtx());
    const std::size_t rowBytes = std::size_t(region.width()) * 4;
    if (!context || ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, kLevel)) ||
        ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(context.get(), rowBytes * std::size_t(region.height())))) {
        return false;
    }
    std::vector<char> buffer(ZSTD_CStreamOutSize());
    for (int y = 0; y < region.height(); ++y) {
        const ZSTD_EndDirective mode = y + 1 == region.height() ? ZSTD_e_end : ZSTD_e_continue;
        ZSTD_inBuffer source{bitmap.constScanLine(region.top() + y) + 4 * region.left(), rowBytes, 0};
        std::size_t unflushed = 0;
        do {
            ZSTD_outBuffer target{buffer.data(), buffer.size(), 0};
            unflushed = ZSTD_compressStream2(context.get(), &target, &source, mode);
            if (ZSTD_isError(unflushed) ||
                (target.pos > 0 && out.write(buffer.data(), qint64(target.pos)) != qint64(target.pos))) {
                return false;
            }
        } while (mode == ZSTD_e_end ? unflushed != 0 : source.pos < source.size);
    }
    return true;
}

// The next piece of the file into `input`; false at its end or on a read error.
bool refill(QFile& in, std::vector<char>& input, ZSTD_inBuffer& source) {
    const qint64 got = in.read(input.data(), qint64(input.size()));
    if (got <= 0) {
        return false;
    }
    source = {input.data(), std::size_t(got), 0};
    return true;
}

}  // namespace

bool write(const QString& file, const QImage& bitmap, const QRect& region) {
    if (region.isEmpty() || !bitmap.rect().contains(region) ||
        bitmap.format() != QImage::Format_RGBA8888_Premultiplied) {
        return false;
    }
    QFile out(file);
    // Unbuffered: a short write (a full disk) must show here.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return false;
    }
    if (!compressRows(out, bitmap, region)) {
        out.remove();
        return false;
    }
    return true;
}

std::optional<QImage> read(const QString& file, const QRect& stored, const QRect& crop) {
    QImage cut(crop.size(), QImage::Format_RGBA8888_Premultiplied);
    if (crop.isEmpty() || cut.isNull()) {
        return std::nullopt;
    }
    cut.fill(Qt::transparent);
    const QRect wanted = stored & crop;
    if (wanted.isEmpty()) {
        return cut;
    }
    QFile in(file);
    const std::unique_ptr<ZSTD_DCtx, FreeDecompressor> context(ZSTD_createDCtx());
    if (!context || !in.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const std::size_t rowBytes = std::size_t(stored.width()) * 4;
    std::vector<uchar> row(rowBytes);
    std::vector<char> input(ZSTD_DStreamInSize());
    ZSTD_inBuffer source{input.data(), 0, 0};
    // One decompression step; false on an error, on a step that moves nothing, or where the file ends.
    std::size_t pending = 1;  // 0 once the compressed frame has ended
    auto step = [&](ZSTD_outBuffer& target) {
        if (source.pos == source.size && !refill(in, input, source)) {
            return false;
        }
        const std::size_t read = source.pos;
        const std::size_t written = target.pos;
        pending = ZSTD_decompressStream(context.get(), &target, &source);
        return !ZSTD_isError(pending) && (source.pos != read || target.pos != written || pending == 0);
    };
    for (int y = stored.top(); y <= stored.bottom(); ++y) {
        ZSTD_outBuffer target{row.data(), rowBytes, 0};
        while (target.pos < target.size) {
            if (pending == 0 || !step(target)) {
                return std::nullopt;  // the frame ends before the region does, or is cut short
            }
        }
        if (y >= wanted.top() && y <= wanted.bottom()) {
            std::memcpy(cut.scanLine(y - crop.top()) + 4 * (wanted.left() - crop.left()),
                        row.data() + 4 * (wanted.left() - stored.left()), std::size_t(wanted.width()) * 4);
        }
    }
    // The frame's closing bytes may still be unread; nothing may follow them.
    ZSTD_outBuffer none{row.data(), 0, 0};
    while (pending != 0) {
        if (!step(none)) {
            return std::nullopt;
        }
    }
    if (source.pos != source.size || !in.atEnd()) {
        return std::nullopt;
    }
    return cut;
}

}  // namespace orvik::StagedRegion
