// Plays the user's mouse and keyboard on an X display for the end-to-end tests, through the XTEST extension,
// and reports where a window is (DISPLAY names the display). Only libxcb is needed: the one XTEST request is
// sent by hand, and keys are found in the server's own keyboard mapping.
//
//   pointer_probe window <title> <ms>            prints "x y w h" of the viewable top-level window with that
//                                                title (UTF-8) once it is there; exit 1 after <ms>
//   pointer_probe settle <title> <quietMs> <ms>  the same once the window has not moved for <quietMs>
//   pointer_probe workspaces <title> <ms>        prints the window's _NET_WM_DESKTOP in hex ("none" when
//                                                unset) and "sticky" when its _NET_WM_STATE holds
//                                                _NET_WM_STATE_STICKY, else "not-sticky"
//   pointer_probe exposures <title> <ms>         listens for <ms> to the exposures the server reports of the
//                                                viewable top-level window with that title and prints how
//                                                many came
//   pointer_probe popup shown <ms>               prints "x y w h" of a viewable override-redirect top-level
//                                                window (a menu) once there; exit 1 after <ms>
//   pointer_probe popup gone <ms>                waits until there is none; exit 1 after <ms>
//   pointer_probe compositing <on|off> <ms>      waits until the screen's _NET_WM_CM_S<n> selection has an
//                                                owner (a compositing manager runs) or none; exit 1 after
//                                                <ms>
//   pointer_probe shaped <title>                 prints "cut" when the viewable top-level window's bounding
//                                                shape is set, else "whole"
//   pointer_probe drag <x> <y> <pauseMs> <dx,dy>...
//                                                presses button 1 at (x, y), moves by each step with a pause
//                                                after each (the pace of a hand), then releases
//   pointer_probe click <x> <y>                  moves to (x, y) and clicks button 1, held 30 ms as a hand
//   does pointer_probe tap <x> <y>                    the same with the release right after the press, as a
//                                                touchpad's tap
//   pointer_probe right-click <x> <y>            the same with button 3
//   pointer_probe click-through <x> <y>          the same, and prints "desktop" when the press reached the
//                                                root window (no window took it there), else "window"
//   pointer_probe root-color <rrggbb>            paints the root window (the desktop) in that colour
//   pointer_probe type <text>                    types printable ASCII text, with Shift where the mapping
//                                                needs it
//   pointer_probe key <name>...                  presses and releases each key in turn: Return, Tab, Escape,
//                                                KP_Enter (the keypad's Enter) or Up

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <sys/uio.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

xcb_extension_t xtestExtension = {"XTEST", 0};
constexpr uint8_t kFakeInput = 2;

struct FakeInputRequest {
    uint8_t majorOpcode;
    uint8_t minorOpcode;
    uint16_t length;
    uint8_t type;
    uint8_t detail;
    uint8_t pad0[2];
    uint32_t time;
    xcb_window_t root;
    uint8_t pad1[8];
    int16_t rootX;
    int16_t rootY;
    uint8_t pad2[7];
    uint8_t deviceId;
};
static_assert(sizeof(FakeInputRequest) == 36);

struct Display {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    int screen = 0;
};

std::optional<Display> open() {
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "pointer_probe: cannot open the display\n");
        return std::nullopt;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i) {
        xcb_screen_next(&it);
    }
    return Display{c, it.data->root, screenNumber};
}

bool fakeInput(const Display& d, uint8_t type, uint8_t detail, int16_t x, int16_t y) {
    FakeInputRequest request{};
    request.type = type;
    request.detail = detail;
    request.root = type == XCB_MOTION_NOTIFY ? d.root : XCB_NONE;
    request.rootX = x;
    request.rootY = y;
    xcb_protocol_request_t protocol{};
    protocol.count = 2;
    protocol.ext = &xtestExtension;
    protocol.opcode = kFakeInput;
    protocol.isvoid = 1;
    iovec parts[4];  // xcb uses the two entries before the ones it is given
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof(request);
    parts[3].iov_base = nullptr;
    parts[3].iov_len = 0;
    const xcb_void_cookie_t cookie{xcb_send_request(d.connection, XCB_REQUEST_CHECKED, parts + 2, &protocol)};
    if (xcb_generic_error_t* error = xcb_request_check(d.connection, cookie)) {
        std::fprintf(stderr, "pointer_probe: XTEST request failed (error %d)\n", error->error_code);
        std::free(error);
        return false;
    }
    return true;
}

std::string property(const Display& d, xcb_window_t window, xcb_atom_t name) {
    const auto cookie = xcb_get_property(d.connection, 0, window, name, XCB_ATOM_ANY, 0, 256);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(d.connection, cookie, nullptr);
    std::string value;
    if (reply) {
        value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                     xcb_get_property_value_length(reply));
        std::free(reply);
    }
    return value;
}

xcb_atom_t internAtom(const Display& d, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        d.connection, xcb_intern_atom(d.connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The title in UTF-8: _NET_WM_NAME when the window has one (WM_NAME holds a title beyond Latin-1 in another
// encoding), else WM_NAME.
std::string windowName(const Display& d, xcb_window_t window) {
    const xcb_atom_t netWmName = internAtom(d, "_NET_WM_NAME");
    const std::string name = netWmName != XCB_ATOM_NONE ? property(d, window, netWmName) : std::string();
    return name.empty() ? property(d, window, XCB_ATOM_WM_NAME) : name;
}

struct Geometry {
    int x, y, w, h;
    bool operator==(const Geometry&) const = default;
};

// The first viewable top-level window that `wanted` accepts (given the window and whether the window
// manager leaves it alone, as menus and other popups are).
std::optional<xcb_window_t> findTopLevel(const Display& d,
                                         const std::function<bool(xcb_window_t, bool)>& wanted) {
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(d.connection, xcb_query_tree(d.connection, d.root), nullptr);
    if (!tree) {
        return std::nullopt;
    }
    std::optional<xcb_window_t> found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        const xcb_window_t w = children[i];
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            d.connection, xcb_get_window_attributes(d.connection, w), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        const bool unmanaged = attributes && attributes->override_redirect;
        std::free(attributes);
        if (viewable && wanted(w, unmanaged)) {
            found = w;
        }
    }
    std::free(tree);
    return found;
}

// The viewable top-level window with that WM_NAME.
std::optional<xcb_window_t> findWindowId(const Display& d, const std::string& title) {
    return findTopLevel(d, [&](xcb_window_t w, bool) { return windowName(d, w) == title; });
}

// A viewable top-level window that the window manager does not manage: a menu or another popup.
std::optional<xcb_window_t> findPopupId(const Display& d) {
    return findTopLevel(d, [](xcb_window_t, bool unmanaged) { return unmanaged; });
}

std::optional<Geometry> geometryOf(const Display& d, std::optional<xcb_window_t> w) {
    if (!w) {
        return std::nullopt;
    }
    std::optional<Geometry> found;
    xcb_get_geometry_reply_t* g =
        xcb_get_geometry_reply(d.connection, xcb_get_geometry(d.connection, *w), nullptr);
    xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
        d.connection, xcb_translate_coordinates(d.connection, *w, d.root, 0, 0), nullptr);
    if (g && t) {
        found = Geometry{t->dst_x, t->dst_y, g->width, g->height};
    }
    std::free(g);
    std::free(t);
    return found;
}

std::optional<Geometry> findWindow(const Display& d, const std::string& title) {
    return geometryOf(d, findWindowId(d, title));
}

// The 32-bit values of a window property; empty when it is not set.
std::vector<uint32_t> property32(const Display& d, xcb_window_t window, const char* name) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        d.connection, xcb_get_property(d.connection, 0, window, internAtom(d, name), XCB_ATOM_ANY, 0, 64),
        nullptr);
    std::vector<uint32_t> values;
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

// Whether a press at (x, y), in the window's own coordinates, lands on the window: inside its input shape.
bool takesPressAt(const Display& d, xcb_window_t window, int x, int y) {
    xcb_shape_get_rectangles_reply_t* reply = xcb_shape_get_rectangles_reply(
        d.connection, xcb_shape_get_rectangles(d.connection, window, XCB_SHAPE_SK_INPUT), nullptr);
    if (!reply) {
        return false;
    }
    const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(reply);
    bool inside = false;
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply) && !inside; ++i) {
        inside = x >= rects[i].x && y >= rects[i].y && x < rects[i].x + rects[i].width &&
                 y < rects[i].y + rects[i].height;
    }
    std::free(reply);
    return inside;
}

void pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Asks `done` every 20 ms until it holds (true) or `ms` have passed (false).
bool waitUntil(int ms, const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (done()) {
            return true;
        }
        pause(20);
    }
    return false;
}

// The keycode whose mapping holds `keysym`, and whether Shift is needed for it; none when no key has it.
struct Key {
    uint8_t code;
    bool shift;
};

std::optional<Key> findKey(const Display& d, uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(d.connection);
    const uint8_t first = setup->min_keycode;
    const int count = setup->max_keycode - first + 1;
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        d.connection, xcb_get_keyboard_mapping(d.connection, first, uint8_t(count)), nullptr);
    if (!mapping) {
        return std::nullopt;
    }
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
    const int perCode = mapping->keysyms_per_keycode;
    std::optional<Key> found;
    for (int i = 0; i < count && !found; ++i) {
        for (int column = 0; column < std::min(perCode, 2); ++column) {
            if (syms[i * perCode + column] == keysym) {
                found = Key{uint8_t(first + i), column == 1};
                break;
            }
        }
    }
    std::free(mapping);
    return found;
}

// Presses and releases the key of `keysym`, holding Shift around it when the mapping needs that.
bool press(const Display& d, uint32_t keysym) {
    constexpr uint32_t kShiftL = 0xffe1;
    const auto key = findKey(d, keysym);
    const auto shift = findKey(d, kShiftL);
    if (!key || (key->shift && !shift)) {
        std::fprintf(stderr, "pointer_probe: no key for keysym 0x%x\n", keysym);
        return false;
    }
    if (key->shift && !fakeInput(d, XCB_KEY_PRESS, shift->code, 0, 0)) {
        return false;
    }
    const bool typed =
        fakeInput(d, XCB_KEY_PRESS, key->code, 0, 0) && fakeInput(d, XCB_KEY_RELEASE, key->code, 0, 0);
    if (key->shift && !fakeInput(d, XCB_KEY_RELEASE, shift->code, 0, 0)) {
        return false;
    }
    pause(15);
    return typed;
}

// Moves to (x, y) and clicks the button (1 unless said), held `holdMs` between press and release: a hand's
// pace unless said, none for a tap.
bool click(const Display& d, const std::string& x, const std::string& y, uint8_t button = 1,
           int holdMs = 30) {
    bool clicked =
        fakeInput(d, XCB_MOTION_NOTIFY, 0, int16_t(std::atoi(x.c_str())), int16_t(std::atoi(y.c_str())));
    pause(100);
    clicked = clicked && fakeInput(d, XCB_BUTTON_PRESS, button, 0, 0);
    pause(holdMs);
    return clicked && fakeInput(d, XCB_BUTTON_RELEASE, button, 0, 0);
}

int usage() {
    std::fprintf(stderr,
                 "usage: pointer_probe window <title> <ms> | settle <title> <quietMs> <ms> | "
                 "workspaces <title> <ms> | popup <shown|gone> <ms> | compositing <on|off> <ms> | shaped "
                 "<title> <ms> | takes <title> <x> <y> <ms> | "
                 "drag <x> <y> <pauseMs> <dx,dy>... | click <x> <y> | tap <x> <y> | right-click <x> <y> | "
                 "click-through <x> <y> | root-color <rrggbb> | type <text> | key <name>...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        return usage();
    }
    const auto display = open();
    if (!display) {
        return 1;
    }
    const auto deadline = [](int ms) {
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    };

    if (args[0] == "window" && args.size() == 3) {
        const auto until = deadline(std::atoi(args[2].c_str()));
        while (std::chrono::steady_clock::now() < until) {
            if (const auto g = findWindow(*display, args[1])) {
                std::printf("%d %d %d %d\n", g->x, g->y, g->w, g->h);
                return 0;
            }
            pause(20);
        }
        std::fprintf(stderr, "pointer_probe: no window named %s\n", args[1].c_str());
        return 1;
    }
    if (args[0] == "popup" && args.size() == 3 && (args[1] == "shown" || args[1] == "gone")) {
        const bool shown = args[1] == "shown";
        std::optional<Geometry> g;
        if (!waitUntil(std::atoi(args[2].c_str()), [&] {
                g = geometryOf(*display, findPopupId(*display));
                return g.has_value() == shown;
            })) {
            std::fprintf(stderr, "pointer_probe: %s\n", shown ? "no popup" : "the popup stays");
            return 1;
        }
        if (g) {
            std::printf("%d %d %d %d\n", g->x, g->y, g->w, g->h);
        }
        return 0;
    }
    if (args[0] == "compositing" && args.size() == 3 && (args[1] == "on" || args[1] == "off")) {
        const std::string name = "_NET_WM_CM_S" + std::to_string(display->screen);
        const xcb_atom_t selection = internAtom(*display, name.c_str());
        if (!waitUntil(std::atoi(args[2].c_str()), [&] {
                xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
                    display->connection, xcb_get_selection_owner(display->connection, selection), nullptr);
                const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
                std::free(owner);
                return owned == (args[1] == "on");
            })) {
            std::fprintf(stderr, "pointer_probe: compositing did not turn %s\n", args[1].c_str());
            return 1;
        }
        return 0;
    }
    if (args[0] == "takes" && args.size() == 5) {
        const int x = std::atoi(args[2].c_str());
        const int y = std::atoi(args[3].c_str());
        const bool taken = waitUntil(std::atoi(args[4].c_str()), [&] {
            const auto id = findWindowId(*display, args[1]);
            const auto g = geometryOf(*display, id);
            return g && takesPressAt(*display, *id, x - g->x, y - g->y);
        });
        if (!taken) {
            std::fprintf(stderr, "pointer_probe: %s takes no press at %d,%d\n", args[1].c_str(), x, y);
            return 1;
        }
        std::printf("taken\n");
        return 0;
    }
    if (args[0] == "shaped" && args.size() == 2) {
        const auto found = findWindowId(*display, args[1]);
        if (!found) {
            std::fprintf(stderr, "pointer_probe: no window named %s\n", args[1].c_str());
            return 1;
        }
        xcb_shape_query_extents_reply_t* extents = xcb_shape_query_extents_reply(
            display->connection, xcb_shape_query_extents(display->connection, *found), nullptr);
        if (!extents) {
            std::fprintf(stderr, "pointer_probe: the display has no Shape extension\n");
            return 1;
        }
        std::printf("%s\n", extents->bounding_shaped ? "cut" : "whole");
        std::free(extents);
        return 0;
    }
    if (args[0] == "settle" && args.size() == 4) {
        const int quietMs = std::atoi(args[2].c_str());
        const auto until = deadline(std::atoi(args[3].c_str()));
        std::optional<Geometry> last;
        auto stillSince = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < until) {
            const auto g = findWindow(*display, args[1]);
            if (g != last) {
                last = g;
                stillSince = std::chrono::steady_clock::now();
            } else if (g &&
                       std::chrono::steady_clock::now() - stillSince >= std::chrono::milliseconds(quietMs)) {
                std::printf("%d %d %d %d\n", g->x, g->y, g->w, g->h);
                return 0;
            }
            pause(20);
        }
        std::fprintf(stderr, "pointer_probe: %s did not come to rest\n", args[1].c_str());
        return 1;
    }
    if (args[0] == "workspaces" && args.size() == 3) {
        const auto until = deadline(std::atoi(args[2].c_str()));
        while (std::chrono::steady_clock::now() < until) {
            if (const auto found = findWindowId(*display, args[1])) {  // mapped with whatever it was given
                const xcb_window_t window = *found;
                const std::vector<uint32_t> desktop = property32(*display, window, "_NET_WM_DESKTOP");
                const std::vector<uint32_t> state = property32(*display, window, "_NET_WM_STATE");
                const uint32_t sticky = internAtom(*display, "_NET_WM_STATE_STICKY");
                bool isSticky = false;
                for (uint32_t atom : state) {
                    isSticky = isSticky || atom == sticky;
                }
                if (desktop.empty()) {
                    std::printf("none");
                } else {
                    std::printf("%08x", desktop[0]);
                }
                std::printf(" %s\n", isSticky ? "sticky" : "not-sticky");
                return 0;
            }
            pause(20);
        }
        std::fprintf(stderr, "pointer_probe: no window named %s\n", args[1].c_str());
        return 1;
    }
    if (args[0] == "exposures" && args.size() == 3) {
        const auto found = findWindowId(*display, args[1]);
        if (!found) {
            std::fprintf(stderr, "pointer_probe: no window named %s\n", args[1].c_str());
            return 1;
        }
        // Every client keeps its own event mask on a window: the program's own is left as it is.
        const uint32_t mask = XCB_EVENT_MASK_EXPOSURE;
        if (xcb_generic_error_t* error = xcb_request_check(
                display->connection, xcb_change_window_attributes_checked(display->connection, *found,
                                                                          XCB_CW_EVENT_MASK, &mask))) {
            std::fprintf(stderr, "pointer_probe: cannot listen on the window (error %d)\n",
                         error->error_code);
            std::free(error);
            return 1;
        }
        int exposures = 0;
        const auto until = deadline(std::atoi(args[2].c_str()));
        while (std::chrono::steady_clock::now() < until) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(display->connection)) {
                exposures += (event->response_type & 0x7f) == XCB_EXPOSE ? 1 : 0;
                std::free(event);
            }
            pause(20);
        }
        std::printf("%d\n", exposures);
        xcb_disconnect(display->connection);
        return 0;
    }
    if (!xcb_get_extension_data(display->connection, &xtestExtension)->present) {
        std::fprintf(stderr, "pointer_probe: the display has no XTEST extension\n");
        return 1;
    }
    if ((args[0] == "click" || args[0] == "right-click" || args[0] == "tap") && args.size() == 3) {
        const bool clicked =
            click(*display, args[1], args[2], args[0] == "right-click" ? 3 : 1, args[0] == "tap" ? 0 : 30);
        xcb_disconnect(display->connection);
        return clicked ? 0 : 1;
    }
    if (args[0] == "click-through" && args.size() == 3) {
        // Only one client may listen for presses on a window: nobody else does on the bare root here.
        const uint32_t mask = XCB_EVENT_MASK_BUTTON_PRESS;
        if (xcb_generic_error_t* error = xcb_request_check(
                display->connection, xcb_change_window_attributes_checked(display->connection, display->root,
                                                                          XCB_CW_EVENT_MASK, &mask))) {
            std::fprintf(stderr, "pointer_probe: cannot listen on the root (error %d)\n", error->error_code);
            std::free(error);
            return 1;
        }
        if (!click(*display, args[1], args[2])) {
            return 1;
        }
        bool reachedRoot = false;
        const auto until = deadline(500);
        while (!reachedRoot && std::chrono::steady_clock::now() < until) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(display->connection)) {
                if ((event->response_type & 0x7f) == XCB_BUTTON_PRESS &&
                    reinterpret_cast<xcb_button_press_event_t*>(event)->event == display->root) {
                    reachedRoot = true;
                }
                std::free(event);
            }
            pause(20);
        }
        std::printf("%s\n", reachedRoot ? "desktop" : "window");
        xcb_disconnect(display->connection);
        return 0;
    }
    if (args[0] == "root-color" && args.size() == 2) {
        const uint32_t pixel = uint32_t(std::strtoul(args[1].c_str(), nullptr, 16));
        xcb_change_window_attributes(display->connection, display->root, XCB_CW_BACK_PIXEL, &pixel);
        // The server drops what it has not read yet of a client that has hung up, which a busy server has
        // not: the reply to the last request shows that both were carried out before the probe goes.
        xcb_generic_error_t* error = xcb_request_check(
            display->connection, xcb_clear_area_checked(display->connection, 0, display->root, 0, 0, 0, 0));
        if (error) {
            std::fprintf(stderr, "pointer_probe: cannot paint the root (error %d)\n", error->error_code);
            std::free(error);
            return 1;
        }
        xcb_disconnect(display->connection);
        return 0;
    }
    if (args[0] == "type" && args.size() == 2) {
        for (const char c : args[1]) {
            // Printable ASCII characters are their own keysyms.
            if (c < 0x20 || c > 0x7e || !press(*display, uint32_t(uint8_t(c)))) {
                return 1;
            }
        }
        xcb_disconnect(display->connection);
        return 0;
    }
    if (args[0] == "key" && args.size() >= 2) {
        const std::pair<const char*, uint32_t> keys[] = {
            {"Return", 0xff0d}, {"Tab", 0xff09}, {"Escape", 0xff1b}, {"KP_Enter", 0xff8d}, {"Up", 0xff52}};
        for (size_t i = 1; i < args.size(); ++i) {
            const auto key = std::find_if(std::begin(keys), std::end(keys),
                                          [&](const auto& k) { return args[i] == k.first; });
            if (key == std::end(keys)) {
                return usage();
            }
            if (!press(*display, key->second)) {
                return 1;
            }
            pause(60);  // a hand's pace: each key is handled before the next
        }
        xcb_disconnect(display->connection);
        return 0;
    }
    if (args[0] == "drag" && args.size() >= 4) {
        int x = std::atoi(args[1].c_str());
        int y = std::atoi(args[2].c_str());
        const int pauseMs = std::atoi(args[3].c_str());
        if (!fakeInput(*display, XCB_MOTION_NOTIFY, 0, int16_t(x), int16_t(y))) {
            return 1;
        }
        pause(100);
        if (!fakeInput(*display, XCB_BUTTON_PRESS, 1, 0, 0)) {
            return 1;
        }
        pause(pauseMs);
        for (size_t i = 4; i < args.size(); ++i) {
            int dx = 0;
            int dy = 0;
            if (std::sscanf(args[i].c_str(), "%d,%d", &dx, &dy) != 2) {
                return usage();
            }
            x += dx;
            y += dy;
            if (!fakeInput(*display, XCB_MOTION_NOTIFY, 0, int16_t(x), int16_t(y))) {
                return 1;
            }
            pause(pauseMs);
        }
        const bool released = fakeInput(*display, XCB_BUTTON_RELEASE, 1, 0, 0);
        xcb_disconnect(display->connection);
        return released ? 0 : 1;
    }
    return usage();
}
