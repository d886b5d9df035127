/*
 * Walks a PNG held in memory chunk by chunk, checking each length and CRC before the chunk's data
 * is used. Header values and international texts go into one result as they are met, and the XMP
 * text is parsed further for its tiff fields. An early return hands back what was gathered so far
 * with valid still false.
 */
#include "PngTexts.h"

#include <QXmlStreamReader>
#include <QtEndian>

namespace orvik::test {

namespace {

quint32 crc32(const char* data, qsizetype size) {
    quint32 c = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < size; ++i) {
        c ^= quint8(data[i]);
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
    }
    return c ^ 0xFFFFFFFFu;
}

// A parse error drops the fields already read too. A repeated name keeps its last text.
QMap<QString, QString> tiffFields(const QString& xmp) {
    QMap<QString, QString> out;
    QXmlStreamReader xml(xmp);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement &&
            xml.namespaceUri() == QLatin1String("http://ns.adobe.com/tiff/1.0/")) {
            const QString name = xml.name().toString();
            out.insert(name, xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed());
        }
    }
    return xml.hasError() ? QMap<QString, QString>{} : out;
}

}  // namespace

PngTexts readPngTexts(const QByteArray& png) {
    PngTexts texts;
    if (!png.startsWith("\x89PNG\r\n\x1a\n")) {
        return texts;
    }
    qsizetype at = 8;
    while (at + 12 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        // The loop condition keeps this difference from going negative. With exactly 12 bytes left
        // it is 0, so only an empty chunk passes.
        if (length > quint32(png.size() - at - 12)) {
            return texts;
        }
        const QByteArray type = png.mid(at + 4, 4);
        const QByteArray data = png.mid(at + 8, length);
        // The CRC covers the type and the data but not the length field, hence the start at + 4
        // and the size length + 4.
        if (qFromBigEndian<quint32>(png.constData() + at + 8 + length) !=
            crc32(png.constData() + at + 4, length + 4)) {
            return texts;
        }
        at += 12 + length;
        if (type == "IHDR" && data.size() == 13) {
            texts.bitDepth = quint8(data[8]);
            texts.colorType = quint8(data[9]);
        } else if (type == "iTXt") {
            // keyword NUL, compression flag, method, language NUL, translated keyword NUL, text
            const qsizetype keyEnd = data.indexOf('\0');
            // Adding 3 steps over the NUL, the compression flag and the method to where the
            // language begins.
            const qsizetype langEnd = keyEnd < 0 ? -1 : data.indexOf('\0', keyEnd + 3);
            const qsizetype transEnd = langEnd < 0 ? -1 : data.indexOf('\0', langEnd + 1);
            if (transEnd < 0 || data[keyEnd + 1] != '\0') {
                return texts;  // compressed text is not what the writer makes
            }
            const QString key = QString::fromLatin1(data.left(keyEnd));
            const QString value = QString::fromUtf8(data.mid(transEnd + 1));
            texts.itxt.insert(key, value);
            if (key == QLatin1String("XML:com.adobe.xmp")) {
                texts.tiff = tiffFields(value);
            }
        } else if (type == "IEND") {
            // The position is already past this chunk, so bytes trailing IEND leave valid false.
            texts.valid = at == png.size();
            return texts;
        }
    }
    return texts;
}

}  // namespace orvik::test
