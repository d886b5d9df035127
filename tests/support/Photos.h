#pragma once

#include <QImage>
#include <QImageReader>
#include <QSize>

namespace orvik::test {

// The image reader's allocation limit (in MB) for the life of the object: lowered, a small photo stands for a
// camera's tens of megapixels, which the reader takes only at a reduced size.
struct AllocationLimit {
    explicit AllocationLimit(int mb) { QImageReader::setAllocationLimit(mb); }
    ~AllocationLimit() { QImageReader::setAllocationLimit(before); }
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;
    int before = QImageReader::allocationLimit();
};

// A photo of noise: it compresses badly, so its file is far larger than a part of it cut off early.
inline QImage noisePhoto(QSize size = {640, 480}) {
    QImage photo(size, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        for (int x = 0; x < photo.width(); ++x) {
            photo.setPixel(x, y, qRgb((x * 7 + y * 13) % 256, (x * y) % 256, (x ^ y) % 256));
        }
    }
    return photo;
}

}  // namespace orvik::test
