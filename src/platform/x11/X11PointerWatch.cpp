#include "platform/x11/X11PointerWatch.h"

#include <sys/uio.h>
#include <xcb/xcbext.h>
#include <QSocketNotifier>
#include <cstdlib>
#include <cstring>

#include "platform/x11/Xcb.h"

namespace orvik {

namespace {

// The extension's two requests are sent by hand: its client library is not one the toolkit brings along.
xcb_extension_t inputExtension = {"XInputExtension", 0};
constexpr uint8_t kSelectEvents = 46;
constexpr uint8_t kQueryVersion = 47;
constexpr uint16_t kAllMasterDevices = 1;
constexpr uint16_t kRawButtonPress = 15;
constexpr uint16_t kRawButtonRelease = 16;

struct QueryVersionRequest {
    uint8_t majorOpcode;
    uint8_t minorOpcode;
    uint16_t length;
    uint16_t majorVersion;
    uint16_t minorVersion;
};
static_assert(sizeof(QueryVersionRequest) == 8);

struct QueryVersionReply {
    uint8_t responseType;
    uint8_t pad0;
    uint16_t sequence;
    uint32_t length;
    uint16_t majorVersion;
    uint16_t minorVersion;
    uint8_t pad1[20];
};
static_assert(sizeof(QueryVersionReply) == 32);

struct SelectEventsRequest {
    uint8_t majorOpcode;
    uint8_t minorOpcode;
    uint16_t length;
    xcb_window_t window;
    uint16_t maskCount;
    uint16_t pad;
    uint16_t deviceId;
    uint16_t maskLength;  // in 4-byte units
    uint32_t mask;
};
static_assert(sizeof(SelectEventsRequest) == 20);

// The head of a raw button event (a generic event of the extension).
struct RawButtonEvent {
    uint8_t responseType;
    uint8_t extension;
    uint16_t sequence;
    uint32_t length;
    uint16_t eventType;
    uint16_t deviceId;
    uint32_t time;
    uint32_t detail;
};

// Sends one request of the extension; its sequence number, 0 when it could not be sent.
unsigned int send(xcb_connection_t* connection, void* request, size_t size, uint8_t opcode, bool hasReply) {
    // An error of a request without a reply comes as an event, which read() passes over.
    xcb_protocol_request_t protocol{};
    protocol.count = 1;
    protocol.ext = &inputExtension;
    protocol.opcode = opcode;
    protocol.isvoid = hasReply ? 0 : 1;
    iovec parts[3];  // xcb uses the two entries before the one it is given
    parts[2].iov_base = request;
    parts[2].iov_len = size;
    return xcb_send_request(connection, 0, parts + 2, &protocol);
}

}  // namespace

X11PointerWatch::X11PointerWatch(QObject* parent) : QObject(parent) {}

X11PointerWatch::~X11PointerWatch() {
    notifier_.reset();
    if (connection_ != nullptr) {
        xcb_disconnect(connection_);
    }
}

bool X11PointerWatch::start() {
    if (watching_) {
        return true;
    }
    if (!open()) {
        return false;
    }
    dropStale();
    if (!select(true)) {
        return false;
    }
    watching_ = true;
    notifier_->setEnabled(true);
    return true;
}

void X11PointerWatch::stop() {
    if (!watching_) {
        return;
    }
    watching_ = false;
    select(false);
}

void X11PointerWatch::dropStale() {
    // What the server sent before it heard the last stop may still be on its way, or already read by xcb into
    // its queue while a request went out, where the socket's notifier no longer tells of it: started again,
    // the watch would take a press long past for a new one. A round trip brings all of it in.
    xcb_generic_error_t* error = nullptr;
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), &error));
    std::free(error);
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) {
        std::free(event);
    }
}

bool X11PointerWatch::open() {
    if (connection_ != nullptr || broken_) {
        return !broken_;
    }
    // Only beside the toolkit's own X connection, on the display it uses.
    broken_ = true;
    if (xcb::connection() == nullptr) {
        return false;
    }
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection_)) {
        return false;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber && it.rem; ++i) {
        xcb_screen_next(&it);
    }
    if (it.data == nullptr) {
        return false;
    }
    root_ = it.data->root;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_, &inputExtension);
    if (extension == nullptr || !extension->present) {
        return false;
    }
    opcode_ = extension->major_opcode;
    // 2.1 and later: raw events come also while the pointer is grabbed by another client.
    QueryVersionRequest request{0, 0, 0, 2, 2};
    const unsigned int sequence = send(connection_, &request, sizeof(request), kQueryVersion, true);
    xcb_generic_error_t* error = nullptr;
    auto* reply = static_cast<QueryVersionReply*>(xcb_wait_for_reply(connection_, sequence, &error));
    std::free(error);
    const bool recent = reply != nullptr &&
                        (reply->majorVersion > 2 || (reply->majorVersion == 2 && reply->minorVersion >= 1));
    std::free(reply);
    if (!recent) {
        return false;
    }
    notifier_ =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &X11PointerWatch::read);
    broken_ = false;
    return true;
}

bool X11PointerWatch::select(bool on) {
    SelectEventsRequest request{};
    request.window = root_;
    request.maskCount = 1;
    request.deviceId = kAllMasterDevices;
    request.maskLength = 1;
    request.mask = on ? (1u << kRawButtonPress) | (1u << kRawButtonRelease) : 0;
    send(connection_, &request, sizeof(request), kSelectEvents, false);
    return xcb_flush(connection_) > 0;
}

void X11PointerWatch::read() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        const std::unique_ptr<xcb_generic_event_t, xcb::FreeDeleter> held(event);
        if (!watching_ || (event->response_type & 0x7f) != XCB_GE_GENERIC) {
            continue;
        }
        RawButtonEvent raw;
        std::memcpy(&raw, event, sizeof(raw));
        if (raw.extension != opcode_) {
            continue;
        }
        // A signal may stop the watch, or start it again: each event asks afresh.
        if (raw.eventType == kRawButtonPress) {
            emit pressed(int(raw.detail));
        } else if (raw.eventType == kRawButtonRelease) {
            emit released(int(raw.detail));
        }
    }
    if (xcb_connection_has_error(connection_)) {
        // The server went: nothing more will come.
        notifier_->setEnabled(false);
        watching_ = false;
        broken_ = true;
    }
}

}  // namespace orvik
