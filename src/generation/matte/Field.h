#pragma once

#include <QImage>
#include <QRect>
#include <QtGlobal>
#include <array>
#include <cstddef>
#include <vector>

#include "generation/matte/Pixels.h"
#include "platform/PerceptualColour.h"

namespace orvik::PetImageMaker::matte {

using PerceptualColour::Lab;

// The backdrop next to every pixel: one colour per cell, read between cell centres bilinearly.
class Field {
    struct Axis {
        int lower;
        int upper;
        float t;
    };

public:
    // The side of a cell, in pixels (why: Field.cpp).
    static constexpr int kCellSide = 16;

    // `sample` flags the pixels of `box` to learn from; outside it every pixel is backdrop.
    Field(const QImage& bitmap, const QRect& box, const std::vector<quint8>& sample,
          const std::array<int, 3>& ring);

    struct Colour {
        Rgb rgb;
        Lab lab;
    };

    // The pixels of the cells that may hold something besides the backdrop.
    QRect unsettled() const;

    // The cells that could not learn the backdrop (those under the lift's figure) learn it again from the
    // pixels `backdrop` flags (over `box`): what was found to be backdrop there, light the lift took for
    // the figure included. Those still without backdrop take their neighbours' colour.
    void relearn(const QImage& bitmap, const QRect& box, const std::vector<quint8>& backdrop);

    // The colours along one row of pixels, for reading a row at a time.
    // `t` of the way from `lower` to `upper`.
    static Colour between(const Colour& lower, const Colour& upper, float t) {
        return {{lower.rgb[0] + t * (upper.rgb[0] - lower.rgb[0]),
                 lower.rgb[1] + t * (upper.rgb[1] - lower.rgb[1]),
                 lower.rgb[2] + t * (upper.rgb[2] - lower.rgb[2])},
                {lower.lab.l + t * (upper.lab.l - lower.lab.l), lower.lab.a + t * (upper.lab.a - lower.lab.a),
                 lower.lab.b + t * (upper.lab.b - lower.lab.b)}};
    }

    class Row {
    public:
        Colour at(int x) const {
            const Axis& ax = (*xs_)[std::size_t(x)];
            return between(cells_[std::size_t(ax.lower)], cells_[std::size_t(ax.upper)], ax.t);
        }

    private:
        friend class Field;
        std::vector<Colour> cells_;  // the row's value at each column of cell centres
        const std::vector<Axis>* xs_ = nullptr;
    };

    // The backdrop along row `y`, and next to pixel (x, y): the same to the last bit either way, so that a
    // pixel has one backdrop in every step. A row costs a pass over the cells; a pixel read alone, four of
    // them.
    Row row(int y) const;
    Colour at(int x, int y) const;

private:
    // A cell's samples, each channel by itself, at most one per kCellStep × kCellStep pixels.
    using Samples = std::array<std::array<uchar, 64>, 3>;

    std::size_t sampleCell(const QImage& bitmap, const QRect& box, const std::vector<quint8>& sample, int cx,
                           int cy, Samples& values) const;
    int learnCell(std::size_t i, const Samples& values, std::size_t taken);
    void fillFromNeighbours(std::vector<quint8>& known);
    void settle();
    bool keepConnected(std::vector<quint8>& known, const std::array<int, 3>& ring) const;
    static void axis(int pixels, int cells, std::vector<Axis>& out);
    Colour cell(std::size_t i) const { return {rgb_[i], lab_[i]}; }

    int width_;
    int height_;
    int columns_;
    int rows_;
    std::vector<Rgb> rgb_;
    int stray_ = 0;  // how far from its median a sample of a cell of backdrop alone may lie
    std::vector<Lab> lab_;
    std::vector<quint8> busy_;  // cells not known to hold only backdrop
    std::vector<Axis> xs_;
    std::vector<Axis> ys_;
};

}  // namespace orvik::PetImageMaker::matte
