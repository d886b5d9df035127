#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace orvik::heif {

// libheif checks only the sizes that a file's items declare (ispe), while its codecs decode the pictures at
// the size their own parameter sets code, and it lays out a grid or overlay at the size the grid or overlay
// says: a picture that declares 512 × 512 can hold 16000 × 16000 pixels. This reads those sizes from the
// file's boxes before anything is decoded: the reason not to decode `file` when a coded picture (an HEVC
// sequence parameter set or an AV1 sequence header, in its configuration or in its data) or a grid's or
// overlay's canvas is larger than its item declares, when all coded pictures together have more than twice
// `maxPixels`, or when an image item cannot be checked (it has no declared size, or its data lies beyond
// the file); none when every picture is within bounds.
std::optional<QString> oversizedPicture(const QByteArray& file, qint64 maxPixels);

}  // namespace orvik::heif
