#include "platform/BuildInfo.h"

// Both come from CMake (the project version and ORVIK_BUILD_NUMBER); only this file is compiled with them, so
// a new number rebuilds one object. No silent default: a build that forgot them must not pass for build 0.
#if !defined(ORVIK_VERSION) || !defined(ORVIK_BUILD_NUMBER)
#error "ORVIK_VERSION and ORVIK_BUILD_NUMBER are set by CMakeLists.txt"
#endif

namespace orvik::BuildInfo {

QString version() {
    return QStringLiteral(ORVIK_VERSION);
}

qint64 buildNumber() {
    return qint64(ORVIK_BUILD_NUMBER);
}

QString build() {
    return QString::number(buildNumber());
}

}  // namespace orvik::BuildInfo
