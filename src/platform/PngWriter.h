#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QImage>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace orvik {

// PNG encoding with image properties. The property set names its groups the way image metadata tools do:
//   kHasAlpha: true keeps an alpha channel (8-bit RGBA) even when the picture is opaque;
//   kPngGroup: PNG text entries by keyword ("Description", "Software", "Author", "Copyright",
//              "Creation Time", ...), stored as international (UTF-8) text chunks;
//   kTiffGroup: TIFF tags by name ("ImageDescription", "Artist", "Software", ...), stored as the tiff: fields
//               of one XMP packet, which is where PNG files carry TIFF tags.
namespace PngWriter {

inline constexpr const char* kHasAlpha = "HasAlpha";
inline constexpr const char* kPngGroup = "PNG";
inline constexpr const char* kTiffGroup = "TIFF";

// How hard the encoder works at making the file small; either way the picture is stored exactly. `quick`
// takes about half the time and, on cut-out figures, makes files as small: for many files written at once.
enum class Effort { standard, quick };

// The encoded file; none when the picture is empty or cannot be encoded.
std::optional<QByteArray> encode(const QImage& image, const QVariantMap& properties = {},
                                 Effort effort = Effort::standard);
// Encodes and writes the file through a temporary file and a rename, replacing an older one; false when
// either fails (an older file then stays as it was).
bool write(const QString& path, const QImage& image, const QVariantMap& properties = {},
           std::optional<QFileDevice::Permissions> permissions = std::nullopt,
           Effort effort = Effort::standard);

}  // namespace PngWriter
}  // namespace orvik
