#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace orvik {

// Lets the user choose one reference file with a modal file dialog and hands on a copy in the application's
// own storage: a picture for a new pet (the studio), a voice sample for cloning (the voice settings).
namespace OrvikFilePicker {

// Called exactly once per pick, on the main thread: the copy, the picked file itself when no copy could be
// made, or none when the user cancelled.
using Callback = std::function<void(std::optional<QString> path)>;

// On the main thread the dialog runs inside the call, so the callback has run when it returns; from any other
// thread the pick is queued to the main thread and the call returns at once.
//
// A picture is copied through Personas::savePendingImage with the prefix "source" and its own extension, or
// "png" when it has none.
void pickImage(Callback onMain);
// A sample is copied to ~/.orvik/pending-audio/clone-<seconds since 1970>.<its extension, or "wav">.
void pickAudio(Callback onMain);

// The folder the dialog opens in: the first of ~/Downloads, ~/Desktop that is a folder, else home.
QString preferredStartDirectory();

// For tests, as a file dialog that answers by itself: the next pick takes `path` without showing anything, or
// is cancelled when `path` is none.
void setNextFileName(std::optional<QString> path);

}  // namespace OrvikFilePicker
}  // namespace orvik
