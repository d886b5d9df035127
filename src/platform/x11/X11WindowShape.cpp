#include "platform/x11/X11WindowShape.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <QByteArray>
#include <QGuiApplication>
#include <QWindow>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/x11/Xcb.h"

namespace orvik {

namespace {

std::vector<xcb_rectangle_t> rectangles(const QRegion& region, double ratio) {
    std::vector<xcb_rectangle_t> out;
    out.reserve(size_t(region.rectCount()));
    for (const QRect& r : region) {
        const int left = int(std::floor(r.left() * ratio));
        const int top = int(std::floor(r.top() * ratio));
        const int right = int(std::ceil((r.right() + 1) * ratio));
        const int bottom = int(std::ceil((r.bottom() + 1) * ratio));
        out.push_back({int16_t(left), int16_t(top), uint16_t(right - left), uint16_t(bottom - top)});
    }
    return out;
}

}  // namespace

bool X11WindowShape::blendsTranslucency(QWindow& window) {
    xcb_connection_t* connection = xcb::connection();
    if (connection == nullptr) {
        return true;  // not on X11: the platform blends or does not, nothing to mend here
    }
    const auto id = xcb_window_t(window.winId());
    const xcb::Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
    if (!geometry || geometry->depth != 32) {
        return false;
    }
    // The screen whose root holds the window names the compositing manager's selection.
    int screen = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem;
         xcb_screen_next(&it), ++screen) {
        if (it.data->root == geometry->root) {
            break;
        }
    }
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    const xcb::Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE) {
        return false;  // nobody ever claimed it
    }
    const xcb::Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

bool X11WindowShape::setShape(QWindow& window, const std::optional<QRegion>& visible, const QRegion& input) {
    xcb_connection_t* connection = xcb::connection();
    if (connection == nullptr) {
        return false;
    }
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(connection, &xcb_shape_id);
    if (shape == nullptr || !shape->present) {
        return false;
    }
    const auto id = xcb_window_t(window.winId());
    const double ratio = window.devicePixelRatio();
    if (visible) {
        const auto rects = rectangles(*visible, ratio);
        xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                             id, 0, 0, uint32_t(rects.size()), rects.data());
    } else {
        xcb_shape_mask(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, id, 0, 0, XCB_NONE);
    }
    const auto rects = rectangles(input, ratio);
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id, 0,
                         0, uint32_t(rects.size()), rects.data());
    xcb_flush(connection);
    return true;
}

}  // namespace orvik
