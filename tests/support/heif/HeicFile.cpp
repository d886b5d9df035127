/*
 * Builds HEIF files in memory in two ways: encodedFile() has libheif code a QImage, while
 * HeifItems lays the boxes out by hand, so a test can choose each declared size and reference. By
 * hand, a coded picture is split into an hvcC box and length-prefixed data and added as an item;
 * derived items name earlier ones by the ids that adding returned. Changes are only collected
 * until file() or fileAfter() has meta() write them. The order of the items ties the offsets in
 * meta() to the bytes from stored().
 */
#include "support/heif/HeicFile.h"

#include <libheif/heif.h>

#include <QFile>
#include <QList>
#include <QTransform>
#include <QtEndian>
#include <algorithm>
#include <memory>

namespace orvik::test {

namespace {

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct EncoderRelease {
    void operator()(heif_encoder* encoder) const { heif_encoder_release(encoder); }
};
struct ImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsFree {
    void operator()(heif_encoding_options* options) const { heif_encoding_options_free(options); }
};

bool ok(const heif_error& error) {
    return error.code == heif_error_Ok;
}

heif_error append(heif_context*, const void* data, size_t size, void* into) {
    static_cast<QByteArray*>(into)->append(static_cast<const char*>(data), qsizetype(size));
    return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// The stored picture that `orientation` turns into `upright`.
QImage stored(const QImage& upright, int orientation) {
    // Each case undoes its orientation: mirroring and the half turn undo themselves, a quarter
    // turn needs the opposite one. For 6, an upright 300 × 400 is stored as 400 × 300.
    switch (orientation) {
        case 2:
            return upright.mirrored(true, false);
        case 3:
            return upright.transformed(QTransform().rotate(180));
        case 6:
            return upright.transformed(QTransform().rotate(-90));
        case 8:
            return upright.transformed(QTransform().rotate(90));
        default:
            return upright;
    }
}

// Keeps the low 16 bits, so ids and lengths must fit them; a negative offset cast to quint32 comes
// out in two's complement, -1 as FF FF.
QByteArray be16(quint32 value) {
    QByteArray bytes(2, '\0');
    qToBigEndian(quint16(value), bytes.data());
    return bytes;
}

QByteArray be32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// The size counts its own four bytes and the type's four, so a 4-byte payload makes a box of 12.
// `type` must be four characters long.
QByteArray box(const char* type, const QByteArray& payload) {
    return be32(quint32(8 + payload.size())) + type + payload;
}

QByteArray fullBox(const char* type, int version, quint32 flags, const QByteArray& payload) {
    return box(type, be32((quint32(version) << 24) | flags) + payload);
}

// The payload of the first box of that type, searched for as bytes (the files here are ours).
QByteArray payloadOf(const QByteArray& file, const char* type) {
    const qsizetype at = file.indexOf(type);
    if (at < 4) {
        return {};
    }
    return file.mid(at + 4, qFromBigEndian<quint32>(file.constData() + at - 4) - 8);
}

QByteArray ispe(QSize size) {
    return fullBox("ispe", 0, 0, be32(quint32(size.width())) + be32(quint32(size.height())));
}

QByteArray infe(quint32 id, const QByteArray& type) {
    return fullBox("infe", 2, 0, be16(id) + be16(0) + type + QByteArray(1, '\0'));
}

// The NAL units of a stream as an encoder writes it (each after a start code 00 00 01).
QList<QByteArray> nalUnits(const QByteArray& stream) {
    QList<QByteArray> units;
    // The length is given because the literal begins with zero bytes: read as a C string it would
    // be empty.
    const QByteArray start("\0\0\1", 3);
    for (qsizetype at = stream.indexOf(start); at >= 0;) {
        const qsizetype next = stream.indexOf(start, at + 3);
        QByteArray unit = stream.mid(at + 3, next < 0 ? -1 : next - at - 3);
        // Before a four-byte start code 00 00 00 01 the search finds the last three bytes, which
        // leaves one zero on the unit before; a NAL unit itself does not end in zero.
        while (unit.endsWith('\0')) {
            unit.chop(1);
        }
        units << unit;
        at = next;
    }
    return units;
}

}  // namespace

HevcPicture hevcPictureOf(const QByteArray& heic) {
    return {box("hvcC", payloadOf(heic, "hvcC")), payloadOf(heic, "mdat")};
}

namespace {

HevcPicture fixture(const char* name, int chromaFormat, int bitDepth) {
    QFile file(QStringLiteral(HEIF_FIXTURES "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return hevcPictureOfStream(file.readAll(), chromaFormat, bitDepth);
}

}  // namespace

HevcPicture hugeHevcPicture() {
    return fixture("flat-16000.hevc", 1, 8);
}

HevcPicture tenBit444HevcPicture() {
    return fixture("flat-444-10.hevc", 3, 10);
}

HevcPicture tenBitAlphaHevcPicture() {
    return fixture("alpha-10.hevc", 0, 10);
}

HevcPicture hevcPictureOfStream(const QByteArray& stream, int chromaFormat, int bitDepth) {
    // Main profile (else the range extensions), NAL units after four-byte lengths; then the parameter sets.
    QByteArray hvcC = QByteArray::fromHex("010160000000000000000000baf000fcfdf8f800000f");
    // Overwrites what differs from 8-bit 4:2:0; 10-bit 4:4:4 gives 0xFC | 3 = 0xFF for the chroma
    // format and 0xF8 | 2 = 0xFA for both depths.
    if (chromaFormat != 1 || bitDepth != 8) {
        hvcC[1] = char(4);
        hvcC[16] = char(0xFC | chromaFormat);
        hvcC[17] = char(0xF8 | (bitDepth - 8));
        hvcC[18] = char(0xF8 | (bitDepth - 8));
    }
    QByteArray arrays;
    int count = 0;
    HevcPicture picture;
    for (const QByteArray& unit : nalUnits(stream)) {
        // The type lies in bits 1 to 6 of the first byte: 0x40 gives 32.
        const int type = (quint8(unit[0]) >> 1) & 0x3F;
        // Parameter sets (32 to 34) go into the configuration, each as an array of one unit with a
        // 16-bit length; types below 32 are the coded picture; the rest is dropped.
        if (type >= 32 && type <= 34) {
            arrays += char(0x80 | type) + be16(1) + be16(quint32(unit.size())) + unit;
            ++count;
        } else if (type < 32) {
            picture.data += be32(quint32(unit.size())) + unit;
        }
    }
    // The number of arrays stands before them, so it can be written only once the loop has counted
    // them.
    picture.hvcC = box("hvcC", hvcC + char(count) + arrays);
    return picture;
}

quint32 HeifItems::add(Item item) {
    items_ << std::move(item);
    // The id is the place in items_ plus one; items are not removed or reordered, so ids stay good
    // and items_[id - 1] finds the item.
    return quint32(items_.size());
}

// Equal boxes share one index, so many tiles of one size need a single ispe. meta() writes an
// index as one byte whose top bit means essential, so distinct boxes must stay at 127 or fewer.
int HeifItems::property(const QByteArray& box) {
    qsizetype at = properties_.indexOf(box);
    if (at < 0) {
        properties_ << box;
        at = properties_.size() - 1;
    }
    return int(at + 1);
}

quint32 HeifItems::picture(const HevcPicture& coded, QSize size) {
    return add({"hvc1", {property(coded.hvcC), property(ispe(size))}, coded.data, false, {}, {}});
}

quint32 HeifItems::grid(int rows, int columns, const QList<quint32>& tiles, QSize size, QSize layout) {
    if (!layout.isValid()) {
        layout = size;
    }
    const bool wide = layout.width() > 0xFFFF || layout.height() > 0xFFFF;
    const auto side = [&](int value) { return wide ? be32(quint32(value)) : be16(quint32(value)); };
    // Rows and columns are stored less one, so a byte holds 1 to 256 of them. The flag byte must
    // agree with the field width: 512 × 512 makes 8 bytes of data, a side of 65536 makes 12.
    const QByteArray data = QByteArray(1, '\0') + char(wide ? 1 : 0) + char(rows - 1) + char(columns - 1) +
                            side(layout.width()) + side(layout.height());
    return add({"grid", {property(ispe(size))}, data, true, tiles, {}});
}

quint32 HeifItems::overlay(const QList<std::pair<quint32, QPoint>>& inputs, QSize size, QSize canvas,
                           bool wide) {
    const auto field = [&](int value) { return wide ? be32(quint32(value)) : be16(quint32(value)); };
    // Version, flags, then the fill colour as four 16-bit channels (opaque black), the canvas and the
    // offsets.
    QByteArray data = QByteArray(1, '\0') + char(wide ? 1 : 0) + be16(0) + be16(0) + be16(0) + be16(0xFFFF) +
                      field(canvas.width()) + field(canvas.height());
    QList<quint32> items;
    for (const auto& [item, offset] : inputs) {
        data += field(offset.x()) + field(offset.y());
        items << item;
    }
    return add({"iovl", {property(ispe(size))}, data, true, items, {}});
}

quint32 HeifItems::identity(quint32 input, QSize size) {
    return add({"iden", {property(ispe(size))}, {}, true, {input}, {}});
}

void HeifItems::turn(quint32 item, int quarters) {
    // Masking keeps the count in 0 to 3: 5 becomes 1 and -1 becomes 3. The irot goes after the
    // ispe, which gives the size before turning.
    items_[item - 1].properties << property(box("irot", QByteArray(1, char(quarters & 3))));
}

void HeifItems::giveAlpha(quint32 item, quint32 alpha) {
    Item& made = items_[alpha - 1];
    // One alpha item may serve several images; auxC says what it is and is added with the first
    // only. The 27 bytes take in the terminating zero.
    if (made.alphaOf.isEmpty()) {
        made.properties << property(fullBox("auxC", 0, 0, QByteArray("urn:mpeg:hevc:2015:auxid:1", 27)));
    }
    made.alphaOf << item;
}

void HeifItems::relabel(quint32 item, const QByteArray& type, bool counted) {
    relabels_ << Relabel{item, type, counted};
}

void HeifItems::addToMeta(const QByteArray& box, bool first) {
    (first ? metaFirst_ : metaLast_) += box;
}

QByteArray heifBox(const char* type, const QByteArray& payload) {
    return box(type, payload);
}

QByteArray heifFullBox(const char* type, int version, quint32 flags, const QByteArray& payload) {
    return fullBox(type, version, flags, payload);
}

QByteArray heifInfe(quint32 id, const QByteArray& type) {
    return infe(id, type);
}

QByteArray heifWholeFileIloc(quint32 item) {
    // Offsets and lengths of 4 bytes; one item, in the file, one extent from 0 of length 0.
    return fullBox("iloc", 1, 0,
                   be16(0x4400) + be16(1) + be16(item) + be16(0) + be16(0) + be16(1) + be32(0) + be32(0));
}

QByteArray heifGridIdat(QSize layout) {
    // Four zero bytes are version, flags, and rows and columns less one, thus a 1 × 1 grid; both
    // sides must fit 16 bits.
    return box("idat", QByteArray(4, '\0') + be16(quint32(layout.width())) + be16(quint32(layout.height())));
}

QByteArray heicHidingGrid(const HevcPicture& tile, QSize layout,
                          const std::function<void(HeifItems& items, quint32 grid)>& hide) {
    HeifItems items;
    const quint32 picture = items.picture(tile, {256, 256});
    const quint32 grid = items.grid(1, 1, {picture}, {512, 512}, layout);
    hide(items, grid);
    return items.file(grid);
}

QByteArray heicIdentityChain(const HevcPicture& tile, int identities) {
    HeifItems items;
    quint32 top = items.picture(tile, {256, 256});
    for (int i = 0; i < identities; ++i) {
        top = items.identity(top, {256, 256});
    }
    return items.file(top);
}

void HeifItems::nameTwice(quint32 item, Twice what) {
    twice_ << std::pair(item, what);
}

QByteArray HeifItems::meta(quint32 primary, qsizetype mdatStart) const {
    // Relabels not counted are still written after the others: two items and one such relabel give
    // a count of 2 before three infe boxes.
    const auto counted =
        std::count_if(relabels_.cbegin(), relabels_.cend(), [](const Relabel& r) { return r.counted; });
    const auto again = [&](quint32 id, Twice what) { return twice_.contains(std::pair(id, what)); };
    const auto twice = [&](Twice what) {
        return std::count_if(twice_.cbegin(), twice_.cend(), [&](const auto& t) { return t.second == what; });
    };
    // Each record from nameTwice() adds one to a count below, but an item's entry is repeated
    // once, so a pair of item and kind must be recorded only once for the two to agree.
    QByteArray infos = be16(quint32(items_.size() + counted));
    QByteArray associations = be32(quint32(items_.size() + twice(Twice::association)));
    QByteArray associatedAgain;
    QByteArray references;
    for (int i = 0; i < items_.size(); ++i) {
        const quint32 id = quint32(i + 1);
        const Item& item = items_[i];
        infos += infe(id, item.type);
        if (!item.alphaOf.isEmpty()) {
            QByteArray auxl = be16(id) + be16(quint32(item.alphaOf.size()));
            for (const quint32 of : item.alphaOf) {
                auxl += be16(of);
            }
            references += box("auxl", auxl);
        }
        QByteArray associated = be16(id) + char(item.properties.size());
        for (const int property : item.properties) {
            associated += char(property);
        }
        associations += associated;
        if (again(id, Twice::association)) {
            associatedAgain += associated;
        }
        if (!item.inputs.isEmpty()) {
            QByteArray dimg = be16(id) + be16(quint32(item.inputs.size()));
            for (const quint32 input : item.inputs) {
                dimg += be16(input);
            }
            references += box("dimg", dimg);
            if (again(id, Twice::reference)) {
                references += box("dimg", dimg);
            }
        }
    }
    associations += associatedAgain;
    for (const Relabel& relabel : relabels_) {
        infos += infe(relabel.item, relabel.type);
    }
    QByteArray iloc = be16(0x4400) + be16(quint32(items_.size() + twice(Twice::location)));
    qsizetype inMdat = mdatStart;
    qsizetype inIdat = 0;
    for (int i = 0; i < items_.size(); ++i) {
        const quint32 id = quint32(i + 1);
        const Item& item = items_[i];
        if (again(id, Twice::location)) {
            iloc += be16(id) + be16(1) + be16(0) + be16(0);
        }
        // Offsets in mdat count from the start of the file, those in idat from the start of its
        // payload. With mdatStart 500, a 100-byte picture, an 8-byte grid and another picture get
        // 500, 0 and 600.
        qsizetype& at = item.inIdat ? inIdat : inMdat;
        iloc += be16(id) + be16(item.inIdat ? 1 : 0) + be16(0) + be16(1) + be32(quint32(at)) +
                be32(quint32(item.data.size()));
        at += item.data.size();
    }
    QByteArray idat;
    for (const Item& item : items_) {
        if (item.inIdat) {
            idat += item.data;
        }
    }
    // The 13 zeros after pict are 12 reserved bytes and an empty name. iref and idat are left out
    // when they would be empty.
    return fullBox("meta", 0, 0,
                   fullBox("hdlr", 0, 0, be32(0) + "pict" + QByteArray(13, '\0')) + metaFirst_ +
                       fullBox("pitm", 0, 0, be16(primary)) + fullBox("iloc", 1, 0, iloc) +
                       fullBox("iinf", 0, 0, infos) +
                       (references.isEmpty() ? QByteArray() : fullBox("iref", 0, 0, references)) +
                       box("iprp", box("ipco", properties_.join()) + fullBox("ipma", 0, 0, associations)) +
                       (idat.isEmpty() ? QByteArray() : box("idat", idat)) + metaLast_);
}

// Must take the items in the order meta() does, since the offsets there assume these bytes end to
// end from mdatStart.
QByteArray HeifItems::stored() const {
    QByteArray stored;
    for (const Item& item : items_) {
        if (!item.inIdat) {
            stored += item.data;
        }
    }
    return stored;
}

namespace {

// Built during static initialisation, so file() must not be called from another source file's
// static initialiser, which may run earlier.
const QByteArray kFtyp = box("ftyp", QByteArray("heic") + be32(0) + "mif1heic");

}  // namespace

// The 8 added is mdat's own header: a 24-byte ftyp and a 400-byte meta put the data at 432.
QByteArray HeifItems::file(quint32 primary) const {
    // The locations depend on where mdat starts, which depends on their own (fixed) size: written twice.
    const qsizetype mdatStart = kFtyp.size() + meta(primary, 0).size() + 8;
    return kFtyp + meta(primary, mdatStart) + box("mdat", stored());
}

QByteArray HeifItems::fileAfter(const HeifItems& earlier, quint32 earlierPrimary, quint32 primary) const {
    // Both meta boxes come before mdat, so both sizes count, and both are written with the same
    // start.
    const qsizetype mdatStart =
        kFtyp.size() + earlier.meta(earlierPrimary, 0).size() + meta(primary, 0).size() + 8;
    return kFtyp + earlier.meta(earlierPrimary, mdatStart) + meta(primary, mdatStart) + box("mdat", stored());
}

QByteArray heicOf(const HevcPicture& coded, QSize size) {
    HeifItems items;
    return items.file(items.picture(coded, size));
}

QByteArray heicGrid(const HevcPicture& tile, QSize tileSize, int rows, int columns, QSize canvas,
                    QSize layout) {
    HeifItems items;
    QList<quint32> tiles;
    for (int i = 0; i < rows * columns; ++i) {
        // Each tile is an item with its own copy of the data: 2 × 3 tiles store it six times, and
        // the grid is item 7.
        tiles << items.picture(tile, tileSize);
    }
    return items.file(items.grid(rows, columns, tiles, canvas, layout));
}

QByteArray heicHiding(Hidden what, const HevcPicture& tile) {
    HeifItems items;
    const QSize shown(512, 512);
    const quint32 picture = items.picture(tile, {1024, 1024});
    if (what == Hidden::wideOverlayCanvas) {
        return items.file(items.overlay({{picture, {0, 0}}}, shown, {23000, 23000}, true));
    }
    // One item repeated 256 times, so its data is stored once. Parentheses matter: braces would
    // make a list of two ids.
    const quint32 large = items.grid(16, 16, QList<quint32>(16 * 16, picture), {16384, 16384});
    switch (what) {
        case Hidden::gridInAGrid:
            return items.file(items.grid(1, 1, {large}, shown));
        case Hidden::gridUnderAnIdentity:
            return items.file(items.identity(large, shown));
        default:
            return items.file(items.overlay({{large, {0, 0}}}, shown, shown, false));
    }
}

namespace {

QByteArray encodedFile(const QImage& upright, int orientation, heif_compression_format codec) {
    const bool alpha = upright.hasAlphaChannel();
    const QImage picture =
        stored(upright, orientation).convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    const std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    heif_encoder* made = nullptr;
    if (!ok(heif_context_get_encoder_for_format(context.get(), codec, &made))) {
        return {};
    }
    // Owned from here on, so each early return releases it; being declared after the context, it
    // goes before it.
    const std::unique_ptr<heif_encoder, EncoderRelease> encoder(made);
    heif_encoder_set_lossy_quality(encoder.get(), 90);
    // The fastest of x265's presets (a 12-megapixel picture still takes a few seconds), and of libaom's.
    if (codec == heif_compression_HEVC) {
        heif_encoder_set_parameter_string(encoder.get(), "preset", "ultrafast");
    } else {
        heif_encoder_set_parameter(encoder.get(), "speed", "9");
    }

    heif_image* image = nullptr;
    if (!ok(heif_image_create(picture.width(), picture.height(), heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &image))) {
        return {};
    }
    const std::unique_ptr<heif_image, ImageRelease> kept(image);
    if (!ok(heif_image_add_plane(image, heif_channel_interleaved, picture.width(), picture.height(), 8))) {
        return {};
    }
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    // Copied row by row because both sides may pad their rows: 5 RGB pixels are 15 bytes, but
    // QImage rows take up 16.
    const qsizetype row = qsizetype(picture.width()) * (alpha ? 4 : 3);
    for (int y = 0; y < picture.height(); ++y) {
        std::copy_n(picture.constScanLine(y), row, plane + qsizetype(y) * stride);
    }
    const std::unique_ptr<heif_encoding_options, OptionsFree> options(heif_encoding_options_alloc());
    // Written into the file as the turn to show; the pixels were turned the other way above, so
    // both must use the same number.
    options->image_orientation = heif_orientation(orientation);
    if (!ok(heif_context_encode_image(context.get(), image, encoder.get(), options.get(), nullptr))) {
        return {};
    }
    QByteArray bytes;
    heif_writer writer{1, &append};
    if (!ok(heif_context_write(context.get(), &writer, &bytes))) {
        return {};
    }
    return bytes;
}

}  // namespace

QByteArray heicFile(const QImage& upright, int orientation) {
    return encodedFile(upright, orientation, heif_compression_HEVC);
}

QByteArray avifFile(const QImage& upright) {
    return encodedFile(upright, 1, heif_compression_AV1);
}

}  // namespace orvik::test
