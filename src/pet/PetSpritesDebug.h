#pragma once

#include <QString>

#include "core/ModeReport.h"

namespace orvik {

// Texts for the developer modes that look at a pet's frames.
namespace PetSpritesDebug {

// "persona=<id>" and, for idle, celebrate, alert, sleep and greet and then every other frame set the pet has
// (OrvikSprites::availableStateNames), "  <set>: <textures> frames (disk=<n>)", joined by line breaks without
// one at the end. Reads the frames afresh, so the counts are current.
QString report(const QString& persona);

// The developer mode "frames": the text to write to standard error, "[FRAMES]\n" + report + "\n".
QString framesModeOutput(const QString& persona);

// The developer mode "menubar": writes the contact sheet of the pet's menu-bar frames (18 px) as a PNG to
// `outputPath` and answers the line to write to standard error, "[MENUBAR] <n> frames → <path>\n"; a write
// that fails is "[MENUBAR] could not write <path>: <reason>\n", and an image that could not be encoded an
// empty text (then nothing is written). Not ok unless the sheet was written with at least one frame.
ModeReport menubarModeOutput(const QString& petId, const QString& outputPath);

}  // namespace PetSpritesDebug
}  // namespace orvik
