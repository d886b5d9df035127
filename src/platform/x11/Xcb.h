#pragma once

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <QGuiApplication>
#include <cstdlib>
#include <memory>

namespace orvik::xcb {

// Qt's own connection to the X server; none off X11 (or before the application exists).
inline xcb_connection_t* connection() {
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// A reply from the server, which the caller frees.
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

}  // namespace orvik::xcb
