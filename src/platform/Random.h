#pragma once

#include <QRandomGenerator>

namespace orvik {

// Every random choice draws from Random::shared() so tests can seed it.
class Random {
public:
    static QRandomGenerator& shared();
    static void seed(quint32 value);  // tests: make the sequence repeatable
    static void reset();              // back to the system's generator

    static double uniform(double lo, double hi) { return lo + shared().generateDouble() * (hi - lo); }
    // An integer in [lo, hi], both ends included.
    static int between(int lo, int hi) {
        return lo >= hi ? lo : lo + int(shared().bounded(quint32(hi - lo + 1)));
    }
    static bool chance(double probability) { return shared().generateDouble() < probability; }
};

}  // namespace orvik
