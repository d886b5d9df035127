#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

namespace orvik::test {

// What a PNG file says in text: walks its chunks the way a metadata reader does.
struct PngTexts {
    bool valid = false;           // the signature, every chunk length and every CRC check out, IEND ends it
    QMap<QString, QString> itxt;  // keyword → text of every international text chunk
    QMap<QString, QString> tiff;  // tag name → text of every tiff: field of the XMP packet
    int colorType = -1;           // from IHDR: 6 is RGBA
    int bitDepth = -1;
};

PngTexts readPngTexts(const QByteArray& png);

}  // namespace orvik::test
