// Cost of the pet scene's logic (actions, loops, life motion, director ticks, reactions) per second of scene
// time for a pet with a 60-frame idle loop, without painting. Prints milliseconds of CPU per simulated
// second.
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "CpuTime.h"
#include "OffscreenHome.h"
#include "pet/BehaviorDirector.h"
#include "pet/PetActionKind.h"
#include "pet/PetScene.h"

using namespace orvik;

namespace {

void writeFrames(const QString& dir, int count) {
    QDir().mkpath(dir);
    for (int i = 0; i < count; ++i) {
        QImage image(256, 256, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        for (int y = 60; y < 200; ++y) {
            for (int x = 50 + i % 8; x < 200; ++x) {
                image.setPixelColor(x, y, QColor::fromHsv((x + y + i) % 360, 180, 220));
            }
        }
        image.save(QString("%1/%2.png").arg(dir).arg(i, 3, 10, QLatin1Char('0')), "PNG");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const OffscreenHome home;
    QApplication app(argc, argv);

    const QString pet = home.path() + "/.orvik/pets/custom-bench";
    writeFrames(pet + "/idle", 60);
    writeFrames(pet + "/celebrate", 24);
    QFile manifest(pet + "/manifest.json");
    manifest.open(QIODevice::WriteOnly);
    manifest.write(R"({"id": "custom-bench", "motion": {"style": "floaty", "tempo": 1.3},
        "actions": [{"id": "idle", "loop": true, "tags": ["idle"]}, {"id": "celebrate", "tags": ["celebrate"]}],
        "loops": [{"mood": "calm", "action": "idle"}]})");
    manifest.close();

    auto scene = PetScene::create(QSizeF(200, 200));
    scene->setPersona("custom-bench");
    scene->didMove(nullptr);
    scene->advance(0);
    // Frames are decoded once per pet and frame set and then cached; keep that first decoding out of the
    // figure.
    scene->react(PetActionKind{"celebrate"});
    scene->advance(2);

    constexpr int kSeconds = 300;
    constexpr int kFramesPerSecond = 60;
    std::vector<double> perSecond;
    perSecond.reserve(kSeconds);
    const double start = cpuSeconds();
    for (int s = 0; s < kSeconds; ++s) {
        const double t0 = cpuSeconds();
        if (s % 10 == 5) {
            // A reaction and a gesture now and then, so the pack lookups and their returns are part of the
            // cost.
            scene->react(PetActionKind{"celebrate"});
            scene->perform(ProceduralGesture::perk);
        }
        for (int f = 0; f < kFramesPerSecond; ++f) {
            scene->advance(1.0 / kFramesPerSecond);
        }
        perSecond.push_back(cpuSeconds() - t0);
    }
    const double total = cpuSeconds() - start;
    std::sort(perSecond.begin(), perSecond.end());
    std::printf("scene_tick: %d simulated seconds, 60-frame idle loop, floaty life motion, no painting\n",
                kSeconds);
    std::printf("  mean   %.3f ms CPU per simulated second\n", total * 1000 / kSeconds);
    std::printf("  median %.3f ms\n", perSecond[perSecond.size() / 2] * 1000);
    std::printf("  worst  %.3f ms (a second with a reaction: manifest read, loop choice)\n",
                perSecond.back() * 1000);
    return 0;
}
