/*
 * Builds a throwaway pet scene, lets a paused view show it, and turns one rendered picture into
 * PNG bytes that the second function can put on disk. Pet and mood are set before the scene is
 * presented, because the first showing starts the pet from them.
 */
#include "pet/PetSceneStill.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include "pet/PetScene.h"
#include "sprite/SpriteView.h"

namespace orvik {

namespace {
constexpr QSize kStillSize(150, 140);
}

std::optional<QByteArray> renderPetSceneStill(const QString& mood, const QString& personaId) {
    auto scene = PetScene::create(QSizeF(kStillSize));
    if (!personaId.isEmpty()) {
        scene->setPersona(personaId);
    }
    scene->setMood(mood);

    SpriteView view;
    view.setGeometry(QRect(QPoint(0, 0), kStillSize));
    view.setAllowsTransparency(true);
    view.presentScene(scene);
    view.setPaused(true);
    (void)scene->render(kStillSize);  // the first picture, as a view would draw it, is discarded

    if (mood == QLatin1String("celebrate") || mood == QLatin1String("alert")) {
        // The reaction follows presentation since the pet sprite is null until the first showing.
        scene->react(PetActionKind{mood});
        // Start the reaction without moving time, so the still shows its first frame.
        scene->advance(0);
    }

    const QImage image = scene->render(kStillSize);
    if (image.isNull()) {
        return std::nullopt;
    }
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        return std::nullopt;
    }
    return png;
}

bool writePetSceneStill(const QString& mood, const QString& pngPath, const QString& personaId) {
    const auto png = renderPetSceneStill(mood, personaId);
    // Rendering comes before the file is opened, so a failed render leaves an existing file
    // untouched.
    if (!png) {
        return false;
    }
    QFile file(pngPath);
    // A short write counts as failure, though the old content is already truncated by then.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(*png) == png->size();
}

}  // namespace orvik
