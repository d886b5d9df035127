#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace orvik::test {

// A HEIC file made at test time with libheif's own HEVC encoder (x265), so no photo is checked in. `upright`
// is the picture as it should be shown; it is stored transformed the other way and the file's irot and imir
// say how to show it, as a phone stores a photo taken upright: `orientation` in EXIF numbering (1 as stored,
// 2 mirrored, 3 turned 180 degrees, 6 turned 90 degrees clockwise, 8 turned 90 degrees anticlockwise).
// With an alpha channel when `upright` has one. Empty when the file could not be made.
QByteArray heicFile(const QImage& upright, int orientation = 1);

// The same picture coded with AV1 (libaom), as an AVIF file; not turned.
QByteArray avifFile(const QImage& upright);

// An HEVC-coded picture as a HEIF item holds it: its configuration box (hvcC, whole, with the parameter sets)
// and its data (NAL units, each after a four-byte length).
struct HevcPicture {
    QByteArray hvcC;
    QByteArray data;
};

// The picture of a file that heicFile() made of a picture without alpha.
HevcPicture hevcPictureOf(const QByteArray& heic);

// The picture of an HEVC stream as an encoder writes it (NAL units after start codes), 8-bit 4:2:0.
HevcPicture hevcPictureOfStream(const QByteArray& stream);

// A 16000 × 16000 picture of one colour coded in 56 KB: what a hostile file hides behind a small declared
// size. x265 takes half a minute and 4 GB to make it, so it is kept coded (flat-16000.hevc beside this file).
HevcPicture hugeHevcPicture();

// A HEIC file whose primary image is the picture `coded`, declaring `size`.
QByteArray heicOf(const HevcPicture& coded, QSize size);

// A HEIC file whose primary image is a grid of `rows` × `columns` tiles, as phones save their photos: each
// tile is the picture `tile` declaring `tileSize`, and the grid declares `canvas` (its ispe) and lays its
// tiles out on `layout` (its own data; the canvas when none is given).
QByteArray heicGrid(const HevcPicture& tile, QSize tileSize, int rows, int columns, QSize canvas,
                    QSize layout = {});

}  // namespace orvik::test
