#pragma once

#include <QByteArray>
#include <QImage>
#include <QProcessEnvironment>
#include <QString>
#include <optional>

#include "core/ModeReport.h"

namespace orvik {

class PetStore;

// The render developer mode: a picture of the panel with demonstration data, for looking at it without a
// tray.
namespace PanelRender {

// Fills a fresh store with the demonstration: connected, hyped, needs, a reply, three chat messages, growth,
// usage, and the agents and sessions found on this machine. ORVIK_PERSONA_ID picks a known pet;
// ORVIK_AVATAR_PATH shows a custom pet with that picture instead.
void stageDemonstration(PetStore& store, const QProcessEnvironment& env);
// The panel of that store drawn offscreen at twice its size; a null image when it cannot be drawn.
QImage render(PetStore& store);
// Writes a picture's PNG bytes to `path`: "wrote <path>", or why the file could not be written (not ok).
ModeReport writePng(const QByteArray& png, const QString& path);
// The mode's whole job: stages, renders and writes the PNG to `path`. Returns what to report under the tag
// "RENDER": "wrote <path>", or why the file could not be written; none when no picture could be made.
std::optional<ModeReport> run(PetStore& store, const QString& path, const QProcessEnvironment& env);

}  // namespace PanelRender
}  // namespace orvik
