#pragma once

#include <QString>

namespace orvik::BuildInfo {

// The marketing version ("0.1.0") and the build number, both fixed when the program is built. The build
// number counts the builds that the update feed compares; 0 only in a development build that had no number.
QString version();
qint64 buildNumber();
// The build number as text, as it is sent to the cloud and shown in the settings.
QString build();

}  // namespace orvik::BuildInfo
