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
    class Row {
    public:
        Colour at(int x) const {
            const Axis& ax = (*xs_)[std::size_t(x)];
            const Colour& lower = cells_[std::size_t(ax.lower)];
            const Colour& upper = cells_[std::size_t(ax.upper)];
            const float t = ax.t;
            return {
                {lower.rgb[0] + t * (upper.rgb[0] - lower.rgb[0]),
                 lower.rgb[1] + t * (upper.rgb[1] - lower.rgb[1]),
                 lower.rgb[2] + t * (upper.rgb[2] - lower.rgb[2])},
                {lower.lab.l + t * (upper.lab.l - lower.lab.l), lower.lab.a + t * (upper.lab.a - lower.lab.a),
                 lower.lab.b + t * (upper.lab.b - lower.lab.b)}};
        }

    private:
        friend class Field;
        std::vector<Colour> cells_;  // the row's value at each column of cell centres
        const std::vector<Axis>* xs_ = nullptr;
    };

    Row row(int y) const {
        const Axis& ay = ys_[std::size_t(y)];
        Row row;
        row.xs_ = &xs_;
        row.cells_.resize(std::size_t(columns_));
        for (int cx = 0; cx < columns_; ++cx) {
            const std::size_t a = std::size_t(ay.lower) * std::size_t(columns_) + std::size_t(cx);
            const std::size_t b = std::size_t(ay.upper) * std::size_t(columns_) + std::size_t(cx);
            const float t = ay.t;
            Colour& cell = row.cells_[std::size_t(cx)];
            for (std::size_t c = 0; c < 3; ++c) {
                cell.rgb[c] = rgb_[a][c] + t * (rgb_[b][c] - rgb_[a][c]);
            }
            cell.lab = {lab_[a].l + t * (lab_[b].l - lab_[a].l), lab_[a].a + t * (lab_[b].a - lab_[a].a),
                        lab_[a].b + t * (lab_[b].b - lab_[a].b)};
        }
        return row;
    }

    Colour at(int x, int y) const {
        const Axis& ax = xs_[std::size_t(x)];
        const Axis& ay = ys_[std::size_t(y)];
        const std::size_t r0 = std::size_t(ay.lower) * std::size_t(columns_);
        const std::size_t r1 = std::size_t(ay.upper) * std::size_t(columns_);
        const std::size_t corners[4] = {r0 + std::size_t(ax.lower), r0 + std::size_t(ax.upper),
                                        r1 + std::size_t(ax.lower), r1 + std::size_t(ax.upper)};
        const float weights[4] = {(1 - ax.t) * (1 - ay.t), ax.t * (1 - ay.t), (1 - ax.t) * ay.t, ax.t * ay.t};
        Colour colour{{0, 0, 0}, {0, 0, 0}};
        for (int k = 0; k < 4; ++k) {
            const Rgb& rgb = rgb_[corners[k]];
            const Lab& lab = lab_[corners[k]];
            for (std::size_t c = 0; c < 3; ++c) {
                colour.rgb[c] += weights[k] * rgb[c];
            }
            colour.lab.l += weights[k] * lab.l;
            colour.lab.a += weights[k] * lab.a;
            colour.lab.b += weights[k] * lab.b;
        }
        return colour;
    }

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
