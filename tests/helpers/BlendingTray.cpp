// A system tray for the end-to-end tests that, unlike trayer, names a 32-bit visual for its icons, as trays
// that blend their icons do (DISPLAY names the display). It takes the screen's tray selection, tells the
// display's clients, and embeds every icon that asks into a grey 24 x 24 cell at the top right of the screen.
// It runs until it is killed.
//
//   blending_tray

#include <xcb/xcb.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Creates the atom if the display doesn't know the name yet, and waits for the answer. A failed
// request gives XCB_ATOM_NONE; the reply is the caller's to free.
xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

// Finds the first true-colour visual of depth 32, the depth with room for alpha beside 24 bits of
// colour; 0, which is no visual's id, when there is none.
xcb_visualid_t argbVisual(xcb_screen_t* screen) {
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths)) {
        if (depths.data->depth != 32) {
            continue;
        }
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
             xcb_visualtype_next(&visuals)) {
            if (visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
                return visuals.data->visual_id;
            }
        }
    }
    return 0;
}

}  // namespace

int main() {
    int number = 0;
    // A null name makes xcb use DISPLAY, and `number` receives its screen: 1 for ":0.1". A failed
    // connection is still an object, so it is asked for its error instead of compared with null.
    xcb_connection_t* c = xcb_connect(nullptr, &number);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "blending_tray: no display\n");
        return 1;
    }
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < number && roots.rem; ++i) {
        xcb_screen_next(&roots);
    }
    xcb_screen_t* screen = roots.data;
    const xcb_visualid_t visual = argbVisual(screen);
    if (visual == 0) {
        std::fprintf(stderr, "blending_tray: the screen has no 32-bit visual\n");
        return 1;
    }
    // Each screen has a selection of its own: screen 0 uses _NET_SYSTEM_TRAY_S0.
    const xcb_atom_t selection = atom(c, "_NET_SYSTEM_TRAY_S" + std::to_string(number));
    const xcb_atom_t opcode = atom(c, "_NET_SYSTEM_TRAY_OPCODE");
    const xcb_atom_t manager = atom(c, "MANAGER");
    const xcb_atom_t trayVisual = atom(c, "_NET_SYSTEM_TRAY_VISUAL");

    const xcb_window_t cell = xcb_generate_id(c);
    // Values must follow the order of the mask bits: background first, then override-redirect,
    // which keeps a window manager from placing the cell.
    const std::array<uint32_t, 2> cellValues{0x808080, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, cell, screen->root, int16_t(screen->width_in_pixels - 24), 0,
                      24, 24, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, cellValues.data());
    xcb_map_window(c, cell);

    const xcb_window_t owner = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, owner, screen->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    // Set before the selection is taken, so a client that finds the owner can already read the
    // visual from it.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, owner, trayVisual, XCB_ATOM_VISUALID, 32, 1, &visual);
    xcb_set_selection_owner(c, owner, selection, XCB_CURRENT_TIME);

    xcb_client_message_event_t announce{};
    announce.response_type = XCB_CLIENT_MESSAGE;
    announce.format = 32;
    announce.window = screen->root;
    announce.type = manager;
    // Clients expect the time, the selection and its new owner in this order.
    announce.data.data32[0] = XCB_CURRENT_TIME;
    announce.data.data32[1] = selection;
    announce.data.data32[2] = owner;
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&announce));
    // Requests are buffered, and the loop below blocks, so they must be sent first.
    xcb_flush(c);

    // Ends only when the connection breaks, which gives a null event.
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        // The top bit marks events sent by another client, as dock requests are: 0xa1 masked gives
        // 33, a client message.
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (message->type == opcode && message->data.data32[1] == 0) {  // a request to dock
                const xcb_window_t icon = message->data.data32[2];
                // At 1, 1 and 22 x 22, an icon leaves one grey pixel on every side. All icons
                // share this place, so the latest lies on top.
                xcb_reparent_window(c, icon, cell, 1, 1);
                const std::array<uint32_t, 2> size{22, 22};
                xcb_configure_window(c, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                     size.data());
                xcb_map_window(c, icon);
                // Needed for each icon, or its requests could wait in the buffer while the loop
                // blocks.
                xcb_flush(c);
            }
        }
        std::free(event);
    }
    return 0;
}
