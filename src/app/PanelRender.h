#pragma once

#include <QImage>
#include <QProcessEnvironment>
#include <QString>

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
// The mode's whole job: stages, renders and writes the PNG to `path`. Returns the line to report: "[RENDER]
// wrote <path>\n", the reason a written file is missing, or "" when no picture could be made.
QString run(PetStore& store, const QString& path, const QProcessEnvironment& env);

}  // namespace PanelRender
}  // namespace orvik
