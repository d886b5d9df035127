#pragma once

#include <QtGlobal>
#include <algorithm>
#include <cstddef>
#include <vector>

namespace orvik::PetImageMaker {

// Union-find over labels 0, 1, 2, ... in the order they were made, with path halving. A set's root is its
// lowest label.
struct DisjointSets {
    std::vector<qint32> parent;

    qint32 make() {
        parent.push_back(qint32(parent.size()));
        return parent.back();
    }
    qint32 find(qint32 i) {
        while (parent[std::size_t(i)] != i) {
            parent[std::size_t(i)] = parent[std::size_t(parent[std::size_t(i)])];
            i = parent[std::size_t(i)];
        }
        return i;
    }
    void join(qint32 a, qint32 b) {
        a = find(a);
        b = find(b);
        if (a != b) {
            parent[std::size_t(std::max(a, b))] = std::min(a, b);
        }
    }
    // Points every label straight at its root, so that each find after it takes one step. No label's parent
    // lies above it, so one pass upwards does it.
    void flatten() {
        for (qint32& up : parent) {
            up = parent[std::size_t(up)];
        }
    }
};

}  // namespace orvik::PetImageMaker
