#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace orvik {

// A still of the pet scene, for developers and asset makers: a 150 x 140 point scene of the pet `personaId`
// (the current pet when empty) in `mood`, presented in a paused view; for the moods "celebrate" and "alert"
// the pet reacts with that action first. Switches the process-wide current pet when an id is given. Returns
// the PNG bytes, or none when the scene could not be rendered or encoded.
std::optional<QByteArray> renderPetSceneStill(const QString& mood, const QString& personaId = {});

// The same still written to `pngPath` (a plain write). False when rendering or writing failed.
bool writePetSceneStill(const QString& mood, const QString& pngPath, const QString& personaId = {});

}  // namespace orvik
