#pragma once

#include <QString>

namespace orvik {

// How every generation prompt names the backdrop that keying later removes. The cloud may ship its own
// wording; without it the environment or the cloud's phrase chooses between green and black.
namespace BackdropPhrase {

QString green();
QString black();

// Read afresh on every call, so a configuration refresh between two prompts changes the second one: the
// server's phrase unchanged when it is present and not empty, else green() or black().
QString current();

}  // namespace BackdropPhrase
}  // namespace orvik
