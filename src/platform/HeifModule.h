#pragma once

// The HEIF decoding behind ImageFile (the photos phones save as .heic). It lives in the module
// liborvik-heif.so (built from heif/), which ImageFile opens the first time it meets such a file
// (platform/LoadableModule.h), so a run that never reads one never loads libheif and its HEVC and AV1 codecs.
// Only ImageFile and the module include this.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

namespace orvik {

class HeifModule {
public:
    static constexpr char kFile[] = "liborvik-heif.so";
    static constexpr char kEntry[] = "orvik_heif_module";
    // Raised with every change to this interface, so that a module of another build is refused rather than
    // called wrongly.
    static constexpr int kVersion = 1;

    // The primary image of the HEIF file `bytes`, turned and mirrored as the file says (its irot and imir),
    // with its alpha channel when it has one. None, with the reason in `why`, for a file that is not one, is
    // cut short or damaged, or whose image declares more than `maxPixels`, or whose pictures are coded or
    // laid out larger than they declare (it is then not decoded at all). Called from several threads at once.
    virtual std::optional<QImage> decode(const QByteArray& bytes, qint64 maxPixels, QString* why) const = 0;

protected:
    ~HeifModule() = default;
};

}  // namespace orvik
