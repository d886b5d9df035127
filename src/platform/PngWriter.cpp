#include "platform/PngWriter.h"

#include <QBuffer>
#include <QImageWriter>
#include <QtEndian>
#include <array>

#include "platform/Files.h"

namespace orvik::PngWriter {

namespace {

constexpr std::array<quint32, 256> makeCrcTable() {
    std::array<quint32, 256> table{};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    return table;
}
constexpr auto kCrcTable = makeCrcTable();

quint32 crc32(const QByteArray& bytes) {
    quint32 c = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        c = kCrcTable[(c ^ quint8(byte)) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

QByteArray bigEndian(quint32 value) {
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian(value, out.data());
    return out;
}

QByteArray chunk(const char* type, const QByteArray& data) {
    const QByteArray typed = QByteArray(type) + data;
    return bigEndian(quint32(data.size())) + typed + bigEndian(crc32(typed));
}

// An uncompressed international text chunk: keyword, no compression, no language, no translated keyword.
std::optional<QByteArray> itxt(const QString& keyword, const QString& text) {
    const QByteArray key = keyword.toLatin1();
    // The format allows 1 to 79 Latin-1 characters without NUL.
    if (key.isEmpty() || key.size() > 79 || key.contains('\0') || QString::fromLatin1(key) != keyword) {
        return std::nullopt;
    }
    return chunk("iTXt", key + QByteArray("\0\0\0\0\0", 5) + text.toUtf8());
}

QString xmpPacket(const QVariantMap& tiff) {
    QString fields;
    for (auto it = tiff.constBegin(); it != tiff.constEnd(); ++it) {
        const QString name = it.key();
        const QString value = it.value().toString().toHtmlEscaped();
        // Readers take a description as a language alternative, the other tags as plain text.
        if (name == QLatin1String("ImageDescription")) {
            fields +=
                QStringLiteral(
                    "   <tiff:%1><rdf:Alt><rdf:li xml:lang=\"x-default\">%2</rdf:li></rdf:Alt></tiff:%1>\n")
                    .arg(name, value);
        } else {
            fields += QStringLiteral("   <tiff:%1>%2</tiff:%1>\n").arg(name, value);
        }
    }
    // The packet opens with a byte-order mark, as the XMP packet wrapper asks.
    return QStringLiteral("<?xpacket begin=\"") + QChar(0xFEFF) +
           QStringLiteral(
               "\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
               "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
               " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
               "  <rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\">\n") +
           fields +
           QStringLiteral(
               "  </rdf:Description>\n"
               " </rdf:RDF>\n"
               "</x:xmpmeta>\n"
               "<?xpacket end=\"w\"?>");
}

// A TIFF tag name becomes an XML element name: letters and digits only.
bool isTagName(const QString& name) {
    if (name.isEmpty()) {
        return false;
    }
    for (const QChar c : name) {
        if (c.unicode() > 127 || !c.isLetterOrNumber()) {
            return false;
        }
    }
    return name.at(0).isLetter();
}

}  // namespace

std::optional<QByteArray> encode(const QImage& image, const QVariantMap& properties, Effort effort) {
    if (image.isNull()) {
        return std::nullopt;
    }
    QImage source = image;
    if (properties.value(QLatin1String(kHasAlpha)).toBool() && !source.hasAlphaChannel()) {
        source = source.convertToFormat(QImage::Format_ARGB32);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (effort == Effort::quick) {
        // The PNG writer's quality runs against the deflate level: 50 is level 4, which on a cut-out
        // figure makes a file as small as the default level's (6) in about half the time.
        writer.setQuality(50);
    }
    if (!writer.write(source)) {
        return std::nullopt;
    }

    QByteArray texts;
    const QVariantMap pngGroup = properties.value(QLatin1String(kPngGroup)).toMap();
    for (auto it = pngGroup.constBegin(); it != pngGroup.constEnd(); ++it) {
        const auto text = itxt(it.key(), it.value().toString());
        if (!text) {
            return std::nullopt;
        }
        texts += *text;
    }
    QVariantMap tiff = properties.value(QLatin1String(kTiffGroup)).toMap();
    for (const QString& name : tiff.keys()) {
        if (!isTagName(name)) {
            return std::nullopt;
        }
    }
    if (!tiff.isEmpty()) {
        texts += *itxt(QStringLiteral("XML:com.adobe.xmp"), xmpPacket(tiff));
    }
    // Text goes right after the header chunk (8-byte signature, then IHDR: 4 + 4 + 13 + 4 bytes).
    constexpr qsizetype kAfterHeader = 8 + 25;
    if (png.size() < kAfterHeader || png.mid(12, 4) != "IHDR") {
        return std::nullopt;
    }
    png.insert(kAfterHeader, texts);
    return png;
}

bool write(const QString& path, const QImage& image, const QVariantMap& properties,
           std::optional<QFileDevice::Permissions> permissions, Effort effort) {
    const auto png = encode(image, properties, effort);
    return png && writeFileAtomic(path, *png, permissions);
}

}  // namespace orvik::PngWriter
