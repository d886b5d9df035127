#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QSize>
#include <functional>
#include <utility>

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

// The picture of an HEVC stream as an encoder writes it (NAL units after start codes), 8-bit 4:2:0 unless
// told its chroma format (0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4) and bit depth.
HevcPicture hevcPictureOfStream(const QByteArray& stream, int chromaFormat = 1, int bitDepth = 8);

// A 8192 × 8192 picture of one colour, 10-bit 4:4:4, and a 10-bit monochrome one to be its alpha channel
// (flat-444-10.hevc, alpha-10.hevc beside this file; x265 takes a minute and 2 GB to make each).
HevcPicture tenBit444HevcPicture();
HevcPicture tenBitAlphaHevcPicture();

// A 16000 × 16000 picture of one colour coded in 56 KB: what a hostile file hides behind a small declared
// size. x265 takes half a minute and 4 GB to make it, so it is kept coded (flat-16000.hevc beside this file).
HevcPicture hugeHevcPicture();

// A HEIF file put together item by item, as a writer or a hostile file may: pictures, and images derived
// from others at any depth. Items are numbered from 1 in the order they are added; each declares a size (its
// ispe), which a hostile file makes smaller than what the item makes.
class HeifItems {
public:
    // The coded picture `coded`.
    quint32 picture(const HevcPicture& coded, QSize size);
    // A grid of `rows` × `columns` `tiles` (row by row; the same item may come again) laid out on `layout`
    // (its own data, with 32-bit fields where 16 bits do not hold it; `size` when none is given).
    quint32 grid(int rows, int columns, const QList<quint32>& tiles, QSize size, QSize layout = {});
    // An overlay of `inputs` at their offsets on `canvas`, with 32-bit fields when `wide`, else 16-bit ones.
    quint32 overlay(const QList<std::pair<quint32, QPoint>>& inputs, QSize size, QSize canvas, bool wide);
    // An identity: the picture of `input`, with what properties it is given here.
    quint32 identity(quint32 input, QSize size);
    // Shows `item` turned anticlockwise by `quarters` quarter turns (irot).
    void turn(quint32 item, int quarters);
    // Gives `item` the alpha channel `alpha` (an auxiliary image: auxC and an auxl reference).
    void giveAlpha(quint32 item, quint32 alpha);
    // What a hostile writer adds: a second infe of `item` calling it `type`, after all the others, counted
    // by iinf or not; a box in the meta box, before its other boxes (after hdlr) or after them.
    void relabel(quint32 item, const QByteArray& type, bool counted);
    void addToMeta(const QByteArray& box, bool first);
    // And what names `item` twice: its location given first once more, in the idat with no extents; its
    // properties associated again; its references of a kind (dimg) in a second box.
    enum class Twice { location, association, reference };
    void nameTwice(quint32 item, Twice what);
    // The file whose primary image is `primary`.
    QByteArray file(quint32 primary) const;
    // The same after a first meta box of `earlier` (whose primary image is `earlierPrimary`) that lays out
    // the same data: the items of both, in their order, hold the same bytes outside their idat.
    QByteArray fileAfter(const HeifItems& earlier, quint32 earlierPrimary, quint32 primary) const;

private:
    struct Item {
        QByteArray type;
        QList<int> properties;  // indexes into ipco, from 1
        QByteArray data;
        bool inIdat = false;     // else in mdat
        QList<quint32> inputs;   // what a derived image is made of (dimg)
        QList<quint32> alphaOf;  // the items whose alpha channel this is (auxl)
    };
    struct Relabel {
        quint32 item;
        QByteArray type;
        bool counted;
    };
    QList<Relabel> relabels_;
    QList<std::pair<quint32, Twice>> twice_;
    // The meta box with the items' locations from `mdatStart`, and the data that lies in mdat.
    QByteArray meta(quint32 primary, qsizetype mdatStart) const;
    QByteArray stored() const;
    QByteArray metaFirst_;
    QByteArray metaLast_;
    quint32 add(Item item);
    // The index of `box` among the properties (from 1), each distinct one kept once.
    int property(const QByteArray& box);

    QList<Item> items_;
    QList<QByteArray> properties_;
};

// An ISO box of `type`, and a full box with its version and flags.
QByteArray heifBox(const char* type, const QByteArray& payload);
QByteArray heifFullBox(const char* type, int version, quint32 flags, const QByteArray& payload);
// Boxes a hostile writer adds to the meta box: an infe naming item `id` of `type`; an iloc that lays `item`
// out as the whole file (a length of 0 runs to the end); an idat holding a grid's data that lays one tile out
// on `layout`.
QByteArray heifInfe(quint32 id, const QByteArray& type);
QByteArray heifWholeFileIloc(quint32 item);
QByteArray heifGridIdat(QSize layout);

// A grid of one tile (the picture `tile`, declaring 256 × 256) that declares 512 × 512 and lays the tile out
// on `layout`, as the primary image, after `hide` has added to the file what hides it from a reader that
// takes another box than libheif does.
QByteArray heicHidingGrid(const HevcPicture& tile, QSize layout,
                          const std::function<void(HeifItems& items, quint32 grid)>& hide);

// The picture `tile` (declaring 256 × 256) under a chain of `identities` identities, the last the primary
// image.
QByteArray heicIdentityChain(const HevcPicture& tile, int identities);

// A HEIC file whose primary image is the picture `coded`, declaring `size`.
QByteArray heicOf(const HevcPicture& coded, QSize size);

// A HEIC file whose primary image is a grid of `rows` × `columns` tiles, as phones save their photos: each
// tile is the picture `tile` declaring `tileSize`, and the grid declares `canvas` (its ispe) and lays its
// tiles out on `layout` (its own data; the canvas when none is given).
QByteArray heicGrid(const HevcPicture& tile, QSize tileSize, int rows, int columns, QSize canvas,
                    QSize layout = {});

// What a hostile file hides behind a primary image that declares 512 × 512: a grid of 16384 × 16384 (the
// 1024 × 1024 picture `tile`, one item laid out 16 × 16 times) as the one tile of a grid, under an identity
// or in an overlay with 16-bit fields; or the 23000 × 23000 canvas of an overlay with 32-bit fields.
enum class Hidden { gridInAGrid, gridUnderAnIdentity, gridInAnOverlay, wideOverlayCanvas };
QByteArray heicHiding(Hidden what, const HevcPicture& tile);

}  // namespace orvik::test
