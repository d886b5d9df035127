#include "platform/heif/CodedSizes.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QSize>
#include <algorithm>
#include <climits>
#include <functional>
#include <map>

namespace orvik::heif {

namespace {

// A coded picture is padded to whole coding blocks (at most 64 pixels a side in HEVC and AV1), so it may be
// that much larger than the size its item declares.
constexpr qint64 kBlock = 64;

// What a decoded pixel of an 8-bit 4:2:0 picture holds, in half bytes (a luma sample and half of two chroma
// samples): the unit of the budget. A 10-bit 4:4:4 picture holds four times as much (12).
constexpr int kPlainHalfBytes = 3;

// The half bytes a decoded pixel holds: `chroma` as HEVC numbers it (0 monochrome, 1 4:2:0, 2 4:2:2,
// 3 4:4:4), two bytes a sample past 8 bits.
int halfBytesPerPixel(int chroma, int bits) {
    static constexpr int kHalfSamples[] = {2, 3, 4, 6};
    return kHalfSamples[std::clamp(chroma, 0, 3)] * (bits > 8 ? 2 : 1);
}

// A part of the file: a box's payload, an item's data.
struct Span {
    qsizetype at = 0;
    qsizetype size = 0;
};

// Reads big-endian fields of a span of the file; a read past the span's end fails and every later one too.
class Reader {
public:
    Reader(const QByteArray& file, Span span) : file_(file), at_(span.at), end_(span.at + span.size) {}

    bool ok() const { return ok_; }
    bool atEnd() const { return at_ >= end_; }
    qsizetype position() const { return at_; }
    qsizetype left() const { return ok_ ? end_ - at_ : 0; }

    quint64 read(int bytes) {
        if (!ok_ || bytes > end_ - at_) {
            ok_ = false;
            return 0;
        }
        quint64 value = 0;
        for (int i = 0; i < bytes; ++i) {
            value = (value << 8) | quint8(file_[at_ + i]);
        }
        at_ += bytes;
        return value;
    }
    void skip(qint64 bytes) {
        if (!ok_ || bytes < 0 || bytes > end_ - at_) {
            ok_ = false;
            return;
        }
        at_ += qsizetype(bytes);
    }
    Span take(qint64 bytes) {
        const Span span{at_, qsizetype(bytes)};
        skip(bytes);
        return span;
    }

private:
    const QByteArray& file_;
    qsizetype at_;
    qsizetype end_;
    bool ok_ = true;
};

// The boxes in a span, each as its type and payload; false as soon as one runs past the span.
bool forEachBox(const QByteArray& file, Span span, const std::function<void(const QByteArray&, Span)>& each) {
    Reader r(file, span);
    while (!r.atEnd()) {
        const qsizetype start = r.position();
        quint64 size = r.read(4);
        const QByteArray type = file.mid(r.position(), 4);
        r.skip(4);
        if (size == 1) {
            size = r.read(8);
        } else if (size == 0) {
            size = quint64(r.left() + (r.position() - start));
        }
        const qint64 header = r.position() - start;
        if (!r.ok() || size < quint64(header) || size - quint64(header) > quint64(r.left())) {
            return false;
        }
        each(type, r.take(qint64(size) - header));
    }
    return r.ok();
}

// Reads bits of a parameter set: HEVC's with its emulation-prevention bytes (00 00 03) dropped.
class Bits {
public:
    Bits(const QByteArray& file, Span span, bool unescape) {
        int zeros = 0;
        // A parameter set gives the picture size in its first few dozen bytes, a sequence header with all
        // of its 32 operating points in a few hundred.
        const qsizetype size = std::min<qsizetype>(span.size, 1024);
        bytes_.reserve(size);
        for (qsizetype i = span.at; i < span.at + size; ++i) {
            const quint8 byte = quint8(file[i]);
            if (unescape && zeros >= 2 && byte == 3) {
                zeros = 0;
                continue;
            }
            zeros = byte == 0 ? zeros + 1 : 0;
            bytes_.append(char(byte));
        }
    }
    bool ok() const { return ok_; }

    quint64 bits(int n) {
        quint64 value = 0;
        for (int i = 0; i < n; ++i) {
            if (at_ >= bytes_.size() * 8) {
                ok_ = false;
                return 0;
            }
            value = (value << 1) | ((quint8(bytes_[at_ / 8]) >> (7 - at_ % 8)) & 1);
            ++at_;
        }
        return value;
    }
    // An unsigned Exp-Golomb number.
    quint64 ue() {
        int zeros = 0;
        while (ok_ && bits(1) == 0) {
            if (++zeros > 32) {
                ok_ = false;
            }
        }
        return ok_ ? (quint64(1) << zeros) - 1 + bits(zeros) : 0;
    }

private:
    QByteArray bytes_;
    qint64 at_ = 0;
    bool ok_ = true;
};

// The picture size that an HEVC sequence parameter set (a NAL unit with its two-byte header) codes; the half
// bytes each of its pixels holds decoded raise `halfBytes`.
std::optional<QSize> hevcSpsSize(const QByteArray& file, Span nal, int& halfBytes) {
    Bits b(file, nal, true);
    b.bits(16);  // NAL unit header
    b.bits(4);   // sps_video_parameter_set_id
    const int subLayers = int(b.bits(3));
    b.bits(1);
    b.bits(96);  // general profile, tier and level
    QList<bool> profile;
    QList<bool> level;
    for (int i = 0; i < subLayers; ++i) {
        profile << (b.bits(1) != 0);
        level << (b.bits(1) != 0);
    }
    if (subLayers > 0) {
        b.bits(2 * (8 - subLayers));
    }
    for (int i = 0; i < subLayers; ++i) {
        b.bits((profile[i] ? 88 : 0) + (level[i] ? 8 : 0));
    }
    b.ue();  // sps_seq_parameter_set_id
    const quint64 chroma = b.ue();
    if (chroma == 3) {  // 4:4:4
        b.bits(1);
    }
    const quint64 width = b.ue();
    const quint64 height = b.ue();
    if (b.bits(1) != 0) {  // conformance_window_flag
        for (int i = 0; i < 4; ++i) {
            b.ue();
        }
    }
    const quint64 lumaBits = b.ue() + 8;
    const quint64 chromaBits = b.ue() + 8;
    if (!b.ok() || width > quint64(INT_MAX) || height > quint64(INT_MAX) || chroma > 3) {
        return std::nullopt;
    }
    halfBytes = std::max(halfBytes, halfBytesPerPixel(int(chroma), int(std::max(lumaBits, chromaBits))));
    return QSize(int(width), int(height));
}

// The largest picture an AV1 sequence header (an OBU's payload) allows.
std::optional<QSize> av1SequenceSize(const QByteArray& file, Span payload) {
    Bits b(file, payload, false);
    b.bits(3);             // seq_profile
    b.bits(1);             // still_picture
    if (b.bits(1) != 0) {  // reduced_still_picture_header
        b.bits(5);
    } else {
        bool decoderModel = false;
        int delayBits = 0;
        if (b.bits(1) != 0) {  // timing_info_present_flag
            b.bits(64);
            if (b.bits(1) != 0) {  // equal_picture_interval
                b.ue();
            }
            decoderModel = b.bits(1) != 0;
            if (decoderModel) {
                delayBits = int(b.bits(5)) + 1;
                b.bits(32 + 5 + 5);
            }
        }
        const bool displayDelay = b.bits(1) != 0;
        const int points = int(b.bits(5)) + 1;
        for (int i = 0; i < points && b.ok(); ++i) {
            b.bits(12);
            if (b.bits(5) > 7) {
                b.bits(1);
            }
            if (decoderModel && b.bits(1) != 0) {
                b.bits(2 * delayBits + 1);
            }
            if (displayDelay && b.bits(1) != 0) {
                b.bits(4);
            }
        }
    }
    const int widthBits = int(b.bits(4)) + 1;
    const int heightBits = int(b.bits(4)) + 1;
    const quint64 width = b.bits(widthBits) + 1;
    const quint64 height = b.bits(heightBits) + 1;
    if (!b.ok()) {
        return std::nullopt;
    }
    return QSize(int(width), int(height));
}

// The sizes coded by the HEVC NAL units in `span`, each after a `lengthBytes` length as in an item's data;
// none when a unit runs past the span or a parameter set cannot be read.
std::optional<QList<QSize>> hevcSizes(const QByteArray& file, Span span, int lengthBytes, int& halfBytes) {
    QList<QSize> sizes;
    Reader r(file, span);
    while (!r.atEnd()) {
        const Span nal = r.take(qint64(r.read(lengthBytes)));
        if (!r.ok() || nal.size < 2) {
            return std::nullopt;
        }
        const int type = (quint8(file[nal.at]) >> 1) & 0x3F;
        const int layer = ((quint8(file[nal.at]) & 1) << 5) | (quint8(file[nal.at + 1]) >> 3);
        // The decoder takes only the base layer's parameter sets.
        if (type == 33 && layer == 0) {
            const auto size = hevcSpsSize(file, nal, halfBytes);
            if (!size) {
                return std::nullopt;
            }
            sizes << *size;
        }
    }
    return sizes;
}

// The NAL units of an hvcC box: its arrays of units, each after a two-byte length.
std::optional<QList<QSize>> hevcConfigSizes(const QByteArray& file, Span hvcC, int& halfBytes) {
    Reader r(file, hvcC);
    r.skip(22);
    const int arrays = int(r.read(1));
    QList<QSize> sizes;
    for (int i = 0; i < arrays && r.ok(); ++i) {
        r.skip(1);
        const int units = int(r.read(2));
        for (int j = 0; j < units && r.ok(); ++j) {
            const qsizetype start = r.position();
            r.skip(qint64(r.read(2)));
            if (!r.ok()) {
                break;
            }
            const auto found = hevcSizes(file, {start, r.position() - start}, 2, halfBytes);
            if (!found) {
                return std::nullopt;
            }
            sizes << *found;
        }
    }
    if (!r.ok()) {
        return std::nullopt;
    }
    return sizes;
}

// The sizes the AV1 sequence headers among the OBUs in `span` allow.
std::optional<QList<QSize>> av1Sizes(const QByteArray& file, Span span) {
    QList<QSize> sizes;
    Reader r(file, span);
    while (!r.atEnd()) {
        const quint64 header = r.read(1);
        if (header & 0x04) {  // obu_extension_flag
            r.skip(1);
        }
        qint64 size = r.left();
        if (header & 0x02) {  // obu_has_size_field: a LEB128 number
            size = 0;
            for (int i = 0; i < 8; ++i) {
                const quint64 byte = r.read(1);
                size |= qint64(byte & 0x7F) << (7 * i);
                if (!(byte & 0x80)) {
                    break;
                }
            }
        }
        const Span payload = r.take(size);
        if (!r.ok()) {
            return std::nullopt;
        }
        if (((header >> 3) & 0x0F) == 1) {  // OBU_SEQUENCE_HEADER
            const auto allowed = av1SequenceSize(file, payload);
            if (!allowed) {
                return std::nullopt;
            }
            sizes << *allowed;
        }
    }
    return sizes;
}

struct Item {
    QByteArray type;
    QList<Span> extents;
    int construction = 0;
    QList<int> properties;  // indexes into ipco, from 1
    QList<quint32> inputs;  // the items a derived image is made of, each as often as it is laid out (dimg)
    QList<quint32> auxiliaries;  // the items that go with it, as its alpha channel or depth map (auxl)
};

// Items by id, in the order of their ids: what is checked first never depends on a hash.
struct Boxes {
    std::map<quint32, Item> items;
    QList<std::pair<QByteArray, Span>> properties;
    Span idat;
    bool ok = true;
    QString why;  // when not ok, what is wrong, if more is known than that a box cannot be read
};

// libheif reads only as many infe boxes as the iinf box counts, and keeps the first of an id: a file that
// lists more, or one id twice, would be checked as another file than the one decoded, so it is refused.
bool readItemInfo(const QByteArray& file, Span iinf, Boxes& boxes) {
    Reader r(file, iinf);
    const int countBytes = r.read(1) == 0 ? 2 : 4;
    r.skip(3);
    const quint64 count = r.read(countBytes);
    bool good = r.ok();
    quint64 listedBoxes = 0;
    QSet<quint32> seen;
    const bool listed = forEachBox(file, r.take(r.left()), [&](const QByteArray& type, Span infe) {
        if (++listedBoxes > count) {
            good = false;
            return;
        }
        Reader e(file, infe);
        const quint64 version = e.read(1);
        e.skip(3);
        if (type != "infe" || version < 2) {
            return;
        }
        const quint32 id = quint32(e.read(version == 2 ? 2 : 4));
        e.skip(2);
        const QByteArray itemType = file.mid(e.position(), 4);
        e.skip(4);
        good = good && e.ok() && !seen.contains(id);
        seen.insert(id);
        boxes.items[id].type = itemType;
    });
    return listed && good;
}

bool readLocations(const QByteArray& file, Span iloc, Boxes& boxes) {
    Reader r(file, iloc);
    const quint64 version = r.read(1);
    r.skip(3);
    const quint64 sizes = r.read(2);
    const int offsetSize = int(sizes >> 12);
    const int lengthSize = int((sizes >> 8) & 0xF);
    const int baseSize = int((sizes >> 4) & 0xF);
    const int indexSize = version >= 1 ? int(sizes & 0xF) : 0;
    for (const int size : {offsetSize, lengthSize, baseSize, indexSize}) {
        if (size != 0 && size != 4 && size != 8) {
            return false;
        }
    }
    // An extent whose fields take no bytes costs the file nothing, however many of them it counts.
    const bool extentsTakeBytes = offsetSize + lengthSize + indexSize > 0;
    const quint64 count = r.read(version < 2 ? 2 : 4);
    QSet<quint32> seen;
    for (quint64 i = 0; i < count && r.ok(); ++i) {
        const quint32 id = quint32(r.read(version < 2 ? 2 : 4));
        if (seen.contains(id)) {
            return false;
        }
        seen.insert(id);
        Item& item = boxes.items[id];
        item.construction = version >= 1 ? int(r.read(2) & 0xF) : 0;
        r.skip(2);  // data_reference_index
        const quint64 base = r.read(baseSize);
        const quint64 extents = r.read(2);
        if (extents > 1 && !extentsTakeBytes) {
            return false;
        }
        for (quint64 j = 0; j < extents && r.ok(); ++j) {
            r.skip(indexSize);
            const quint64 offset = base + r.read(offsetSize);
            const quint64 length = r.read(lengthSize);
            if (offset > quint64(file.size()) || length > quint64(file.size())) {
                item.construction = -1;  // beyond the file, whatever it is counted from
            } else {
                item.extents << Span{qsizetype(offset), qsizetype(length)};
            }
        }
    }
    return r.ok();
}

bool readProperties(const QByteArray& file, Span iprp, Boxes& boxes) {
    bool good = true;
    // One ipco; an ipma box for each pair of version and flags, whose entries libheif merges: an item they
    // name twice is refused.
    QSet<QByteArray> seen;
    QSet<quint32> associated;
    const bool listed = forEachBox(file, iprp, [&](const QByteArray& type, Span payload) {
        const QByteArray kind = type == "ipma" && payload.size >= 4 ? type + file.mid(payload.at, 4) : type;
        if (seen.contains(kind)) {
            good = false;
            return;
        }
        seen.insert(kind);
        if (type == "ipco") {
            good = forEachBox(file, payload,
                              [&](const QByteArray& t, Span p) { boxes.properties << std::pair(t, p); }) &&
                   good;
            return;
        }
        if (type != "ipma") {
            return;
        }
        Reader r(file, payload);
        const quint64 version = r.read(1);
        const bool wide = (r.read(3) & 1) != 0;
        const quint64 entries = r.read(4);
        for (quint64 i = 0; i < entries && r.ok(); ++i) {
            const quint32 id = quint32(r.read(version < 1 ? 2 : 4));
            if (associated.contains(id)) {
                good = false;
                return;
            }
            associated.insert(id);
            Item& item = boxes.items[id];
            const quint64 associations = r.read(1);
            for (quint64 j = 0; j < associations && r.ok(); ++j) {
                item.properties << int(wide ? r.read(2) & 0x7FFF : r.read(1) & 0x7F);
            }
        }
        good = good && r.ok();
    });
    return listed && good;
}

bool readReferences(const QByteArray& file, Span iref, Boxes& boxes) {
    Reader r(file, iref);
    const int idBytes = r.read(1) == 0 ? 2 : 4;
    r.skip(3);
    bool good = r.ok();
    QSet<std::pair<QByteArray, quint32>> seen;
    const bool listed = forEachBox(file, r.take(r.left()), [&](const QByteArray& type, Span references) {
        Reader e(file, references);
        const quint32 from = quint32(e.read(idBytes));
        // libheif takes one reference box of a kind from an item.
        if (seen.contains({type, from})) {
            good = false;
            return;
        }
        seen.insert({type, from});
        const quint64 count = e.read(2);
        for (quint64 i = 0; i < count && e.ok(); ++i) {
            const quint32 to = quint32(e.read(idBytes));
            if (!e.ok()) {
                break;
            }
            if (type == "dimg") {
                boxes.items[from].inputs << to;
            } else if (type == "auxl") {
                boxes.items[to].auxiliaries << from;
            }
        }
        good = good && e.ok();
    });
    return listed && good;
}

Boxes readBoxes(const QByteArray& file) {
    // Only the meta box is needed. There is one: this check would weigh the first of two and libheif decode
    // the last.
    std::optional<Span> meta;
    int metas = 0;
    forEachBox(file, {0, file.size()}, [&](const QByteArray& type, Span payload) {
        if (type == "meta" && ++metas == 1) {
            meta = payload;
        }
    });
    Boxes boxes;
    if (metas > 1) {
        boxes.ok = false;
        boxes.why = QStringLiteral("it has %1 meta boxes").arg(metas);
        return boxes;
    }
    if (!meta || meta->size < 4) {
        boxes.ok = false;
        return boxes;
    }
    bool good = true;
    // libheif takes the first box of each kind but parses them all, and the property boxes it merges: a
    // second one is refused, so that the file checked is the file decoded and no parse costs more than the
    // file's size.
    QSet<QByteArray> seen;
    const bool listed = forEachBox(file, {meta->at + 4, meta->size - 4}, [&](const QByteArray& type, Span p) {
        if (seen.contains(type)) {
            good = false;
            return;
        }
        seen.insert(type);
        if (type == "iinf") {
            good = readItemInfo(file, p, boxes) && good;
        } else if (type == "iloc") {
            good = readLocations(file, p, boxes) && good;
        } else if (type == "iprp") {
            good = readProperties(file, p, boxes) && good;
        } else if (type == "iref") {
            good = readReferences(file, p, boxes) && good;
        } else if (type == "idat") {
            boxes.idat = p;
        }
    });
    boxes.ok = listed && good;
    return boxes;
}

// An item's data as the decoders take it, its extents one after another; none when an extent lies beyond
// the file or its idat box, or is of a kind libheif does not read.
std::optional<QByteArray> dataOf(const QByteArray& file, const Item& item, const Boxes& boxes) {
    const Span within = item.construction == 1 ? boxes.idat : Span{0, file.size()};
    if (item.construction != 0 && item.construction != 1) {
        return std::nullopt;
    }
    QByteArray data;
    qsizetype total = 0;
    for (const Span& extent : item.extents) {
        // A length of 0 runs to the end.
        const qsizetype size = extent.size == 0 ? within.size - extent.at : extent.size;
        if (extent.at > within.size || size < 0 || size > within.size - extent.at) {
            return std::nullopt;
        }
        // Extents that cover the same bytes again would make the data larger than the file.
        total += size;
        if (total > within.size) {
            return std::nullopt;
        }
        const QByteArray part = QByteArray::fromRawData(file.constData() + within.at + extent.at, size);
        data = item.extents.size() == 1 ? part : data + part;
    }
    return data;
}

qint64 rounded(qint64 side) {
    return (side + kBlock - 1) / kBlock * kBlock;
}

// Whether a picture made at `size` is within what `declared` allows, coding blocks and all. Some writers
// (libheif's own encoder among them) declare the size as shown, after a quarter turn, so either way round is
// taken: the pixels are as many.
bool fits(QSize size, QSize declared) {
    return size.width() <= rounded(declared.width()) && size.height() <= rounded(declared.height());
}

QString sizeText(QSize size) {
    return QStringLiteral("%1 × %2").arg(size.width()).arg(size.height());
}

// The canvas of a grid or an overlay, from its item's data.
std::optional<QSize> canvasOf(const QByteArray& type, const QByteArray& data) {
    Reader r(data, {0, data.size()});
    r.skip(1);
    const bool wide = (r.read(1) & 1) != 0;
    r.skip(type == "grid" ? 2 : 4 * 2);  // rows and columns; the fill colour, four 16-bit channels
    const quint64 width = r.read(wide ? 4 : 2);
    const quint64 height = r.read(wide ? 4 : 2);
    if (!r.ok() || width > quint64(INT_MAX) || height > quint64(INT_MAX)) {
        return std::nullopt;
    }
    return QSize(int(width), int(height));
}

// The sizes the pictures of an item come out at when decoded or laid out; none when they cannot be read.
// The half bytes a pixel of a coded picture holds raise `halfBytes`.
std::optional<QList<QSize>> madeSizes(const QByteArray& file, const Item& item, const Boxes& boxes,
                                      int& halfBytes) {
    const std::optional<QByteArray> data = dataOf(file, item, boxes);
    if (!data) {
        return std::nullopt;
    }
    if (item.type == "grid" || item.type == "iovl") {
        const auto canvas = canvasOf(item.type, *data);
        return canvas ? std::optional(QList<QSize>{*canvas}) : std::nullopt;
    }
    QList<QSize> sizes;
    for (const int index : item.properties) {
        const auto& [type, payload] = boxes.properties.value(index - 1);
        std::optional<QList<QSize>> found = QList<QSize>{};
        if (type == "hvcC") {
            found = hevcConfigSizes(file, payload, halfBytes);
        } else if (type == "av1C" && payload.size >= 4) {
            // high_bitdepth, twelve_bit, mono_chrome, chroma_subsampling_x and _y
            const int flags = quint8(file[payload.at + 2]);
            const int chroma = (flags & 0x10) ? 0 : (flags & 0x0C) == 0x0C ? 1 : (flags & 0x0C) ? 2 : 3;
            halfBytes = std::max(halfBytes, halfBytesPerPixel(chroma, (flags & 0x40) ? 10 : 8));
            found = av1Sizes(file, {payload.at + 4, payload.size - 4});
        }
        if (!found) {
            return std::nullopt;
        }
        sizes << *found;
    }
    const auto inData = item.type == "hvc1" ? hevcSizes(*data, {0, data->size()}, 4, halfBytes)
                                            : av1Sizes(*data, {0, data->size()});
    if (!inData) {
        return std::nullopt;
    }
    return sizes << *inData;
}

std::optional<QSize> declaredSize(const QByteArray& file, const Item& item, const Boxes& boxes) {
    for (const int index : item.properties) {
        const auto& [type, payload] = boxes.properties.value(index - 1);
        if (type == "ispe") {
            Reader r(file, payload);
            r.skip(4);
            const quint64 width = r.read(4);
            const quint64 height = r.read(4);
            if (r.ok() && width <= quint64(INT_MAX) && height <= quint64(INT_MAX)) {
                return QSize(int(width), int(height));
            }
        }
    }
    return std::nullopt;
}

// The kinds of image item libheif decodes: coded pictures, and images derived from others.
bool isImage(const QByteArray& type) {
    static const QList<QByteArray> kImages{"hvc1", "av01", "grid", "iovl", "iden"};
    return kImages.contains(type);
}

// What decoding an image item takes, each item checked once, what it is made of first.
class Check {
public:
    Check(const QByteArray& file, const Boxes& boxes, qint64 maxPixels)
        : file_(file), boxes_(boxes), maxPixels_(maxPixels) {}

    // The reason not to decode item `id`; none when it and everything it is made of are within bounds.
    std::optional<QString> item(quint32 id) {
        if (done_.contains(id)) {
            return std::nullopt;
        }
        if (open_.contains(id)) {
            return QStringLiteral("image item %1 is made of itself").arg(id);
        }
        // A chain this long below the item where the check began is deeper than the limit for that item, so
        // stopping here refuses what the depth of each item (below) would.
        if (open_.size() >= kMaxDepth) {
            return deeperThanAllowed();
        }
        open_.insert(id);
        std::optional<QString> refused = measure(id);
        open_.remove(id);
        return refused;
    }

    // The pixels of all coded pictures in the file, each counted once.
    qint64 coded() const { return coded_; }

private:
    // A photo is a grid of tiles, perhaps under an identity, each with its alpha channel or depth map.
    static constexpr int kMaxDepth = 8;

    // How an item comes out: the sizes it is made at (an identity's: its input's), and the pixels decoded on
    // the way: its own picture or canvas and, as often as it lays them out, its inputs' with all of theirs,
    // each counted by what it holds (a 10-bit 4:4:4 pixel as four of an 8-bit 4:2:0 picture); what a pixel of
    // its picture holds (a derived image's is its inputs'); and the longest chain of items it is made of,
    // itself included, whichever item the check began with.
    struct Made {
        QList<QSize> sizes;
        qint64 pixels = 0;
        int halfBytes = kPlainHalfBytes;
        int depth = 1;
    };

    static QString deeperThanAllowed() {
        return QStringLiteral("its image items are nested more than %1 deep").arg(kMaxDepth);
    }

    const Item& itemOf(quint32 id) const {
        static const Item kNone;
        const auto it = boxes_.items.find(id);
        return it == boxes_.items.end() ? kNone : it->second;
    }

    std::optional<QString> measure(quint32 id) {
        const Item& item = itemOf(id);
        const auto declared = declaredSize(file_, item, boxes_);
        if (!declared) {
            return QStringLiteral("image item %1 declares no size").arg(id);
        }
        const bool identity = item.type == "iden";
        Made made;
        if (!identity) {
            const auto sizes = madeSizes(file_, item, boxes_, made.halfBytes);
            if (!sizes) {
                return QStringLiteral("the coded size of image item %1 cannot be read").arg(id);
            }
            made.sizes = *sizes;
        }
        // libheif decodes the inputs of a derived image whole, each time it lays them out (a coded picture's
        // references are no inputs), and with any image its alpha channel, an auxiliary image. Every
        // auxiliary image of a kind it decodes is counted, a depth map too, which it leaves alone.
        QList<quint32> parts;
        if (identity || item.type == "grid" || item.type == "iovl") {
            parts = item.inputs;
            for (const quint32 input : parts) {
                if (!isImage(itemOf(input).type)) {
                    return QStringLiteral("image item %1 is made of item %2, which is no image we check")
                        .arg(id)
                        .arg(input);
                }
            }
        }
        for (const quint32 auxiliary : item.auxiliaries) {
            if (isImage(itemOf(auxiliary).type)) {
                parts << auxiliary;
            }
        }
        for (const quint32 part : parts) {
            if (auto refused = this->item(part)) {
                return refused;
            }
            made.pixels = add(made.pixels, done_[part].pixels);
            made.depth = std::max(made.depth, done_[part].depth + 1);
        }
        for (const quint32 input : item.inputs) {
            if (done_.contains(input)) {
                made.halfBytes = std::max(made.halfBytes, done_[input].halfBytes);
            }
        }
        if (made.depth > kMaxDepth) {
            return deeperThanAllowed();
        }
        if (identity) {
            for (const quint32 input : item.inputs) {
                made.sizes << done_[input].sizes;
            }
        }
        qint64 largest = qint64(declared->width()) * declared->height();
        for (const QSize& size : made.sizes) {
            if (!fits(size, *declared) && !fits(size, declared->transposed())) {
                return QStringLiteral("image item %1 declares %2 but makes %3")
                    .arg(id)
                    .arg(sizeText(*declared), sizeText(size));
            }
            largest = std::max(largest, qint64(size.width()) * size.height());
        }
        const qint64 held = largest * made.halfBytes / kPlainHalfBytes;
        // An identity passes on its input's picture.
        if (!identity) {
            made.pixels = add(made.pixels, held);
        }
        if (item.type == "hvc1" || item.type == "av01") {
            coded_ = add(coded_, held);
        }
        if (made.pixels > budget()) {
            return QStringLiteral("image item %1 decodes more than %2 pixels with what it is made of")
                .arg(id)
                .arg(budget());
        }
        done_.insert(id, made);
        return std::nullopt;
    }

    // Twice the largest picture: a grid's canvas and its tiles, which cover it and a little more.
    qint64 budget() const { return 2 * maxPixels_; }

    // A sum that stops just past the budget, however often a hostile file lays out the same picture.
    qint64 add(qint64 a, qint64 b) const { return std::min(a + b, budget() + 1); }

    const QByteArray& file_;
    const Boxes& boxes_;
    const qint64 maxPixels_;
    QHash<quint32, Made> done_;
    QSet<quint32> open_;
    qint64 coded_ = 0;
};

}  // namespace

std::optional<QString> oversizedPicture(const QByteArray& file, qint64 maxPixels) {
    const Boxes boxes = readBoxes(file);
    if (!boxes.ok) {
        return boxes.why.isEmpty() ? QStringLiteral("the file's boxes cannot be read") : boxes.why;
    }
    Check check(file, boxes, maxPixels);
    for (const auto& [id, item] : boxes.items) {
        if (!isImage(item.type)) {
            continue;
        }
        if (auto refused = check.item(id)) {
            return refused;
        }
    }
    if (check.coded() > 2 * maxPixels) {
        return QStringLiteral("its coded pictures hold more than %1 pixels together").arg(2 * maxPixels);
    }
    return std::nullopt;
}

}  // namespace orvik::heif
