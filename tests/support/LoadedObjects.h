#pragma once

namespace orvik::test {

// How many shared objects whose path contains `fragment` ("libavcodec", "/imageformats/") are loaded in this
// process now: for tests that check a library comes in only when it is first used.
int loadedObjects(const char* fragment);

}  // namespace orvik::test
