#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace orvik::heif {

// libheif checks only the sizes that a file's items declare (ispe), while its codecs decode the pictures at
// the size their own parameter sets code, it lays out a grid or overlay at the size the grid or overlay says,
// and it decodes every input of a derived image (grid, overlay, identity, at any depth) whole, as often as it
// is laid out: a picture that declares 512 × 512 can hold 16000 × 16000 pixels, or a grid of 16384 × 16384
// under it. This reads those sizes from the file's boxes before anything is decoded: the reason not to decode
// `file` when a coded picture (an HEVC sequence parameter set or an AV1 sequence header, in its configuration
// or in its data), a grid's or overlay's canvas or an identity's input is larger than its item declares, when
// decoding any item takes more than twice `maxPixels` with all it is made of (its inputs and auxiliary
// images, each as often as it is used), when all coded pictures together have more than twice `maxPixels`
// (pixels counted as an 8-bit 4:2:0 picture holds them: a 10-bit 4:4:4 pixel counts four times), when the
// file has more than one meta box or its meta box names a box, an item or a reference twice, lists more items
// than it counts or lays out an item's data larger than the file (libheif would read another file than the
// one checked), or when an image item cannot be checked (it has no declared size, its data lies beyond the
// file, it is made of itself or of an item of another kind); none when every picture is within bounds.
std::optional<QString> oversizedPicture(const QByteArray& file, qint64 maxPixels);

}  // namespace orvik::heif
