/*
 * Docks a window into the X11 system tray and draws a still picture or a turning reel in it
 * through the Render extension. show() asks the tray to take the window; the tray answers by
 * reparenting it, which nativeEventFilter sees and marks as docked, and from then on draw() has an
 * effect. Pictures are kept on the server by image key, so a turn of the reel sends no pixels. The
 * window, the reel and the kept pictures are shared with the player thread under mutex_, which the
 * private helpers expect to be held while that thread runs.
 */
#include "platform/x11/X11TrayIcon.h"

#include <xcb/render.h>
#include <xcb/xcb.h>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>
#include <QToolTip>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

#include "platform/x11/Xcb.h"

namespace orvik {

namespace {

// The XEmbed and system-tray protocol numbers.
constexpr uint32_t kRequestDock = 0;
constexpr uint32_t kXEmbedMapped = 1;
constexpr uint32_t kMinSizeHint = 1U << 4;  // WM_NORMAL_HINTS: the minimum size is set
// Larger pictures are scaled down before they go to the server: a tray icon is never this big.
constexpr int kMaxSide = 128;

// The screen $DISPLAY names; Qt opened the connection on it.
xcb_screen_t* screenOf(xcb_connection_t* connection, int* number) {
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    // With a null name xcb reads $DISPLAY itself, and returns 0 when it cannot parse it; the first
    // screen is taken then. ":1.1" gives screen 1, so the loop below steps once. The host string
    // is allocated for the caller and must be freed.
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0) {
        screen = 0;
    }
    std::free(host);
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem && i < screen; ++i) {
        xcb_screen_next(&it);
    }
    // A screen number past the last one runs the iterator out; `number` is left as it was.
    if (it.rem == 0) {
        return nullptr;
    }
    *number = screen;
    return it.data;
}

// The depth of a visual of the screen, 0 when the screen has no such visual.
uint8_t depthOfVisual(xcb_screen_t* screen, xcb_visualid_t visual) {
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
             xcb_visualtype_next(&visuals)) {
            if (visuals.data->visual_id == visual) {
                return depths.data->depth;
            }
        }
    }
    return 0;
}

// kept() uploads QImage memory as it lies, without converting it. That works when the server
// shares this machine's byte order and stores depth 32 in 32 bits per pixel; otherwise the icon is
// not offered at all.
bool serverTakesOurPixels(xcb_connection_t* connection) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const bool lsb = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    if ((setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != lsb) {
        return false;
    }
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == 32) {
            return it.data->bits_per_pixel == 32;
        }
    }
    return false;
}

// The render format of 32-bit premultiplied ARGB, 0 when the server has none.
xcb_render_pictformat_t argbFormat(const xcb_render_query_pict_formats_reply_t* reply) {
    for (auto it = xcb_render_query_pict_formats_formats_iterator(reply); it.rem;
         xcb_render_pictforminfo_next(&it)) {
        // These masks and shifts describe the layout of QImage's Format_ARGB32_Premultiplied:
        // 0xAARRGGBB, so half-transparent red is 0x80800000. Any other 32-bit format would show
        // the channels swapped.
        const xcb_render_pictforminfo_t& f = *it.data;
        if (f.type == XCB_RENDER_PICT_TYPE_DIRECT && f.depth == 32 && f.direct.alpha_mask == 0xff &&
            f.direct.alpha_shift == 24 && f.direct.red_mask == 0xff && f.direct.red_shift == 16 &&
            f.direct.green_mask == 0xff && f.direct.green_shift == 8 && f.direct.blue_mask == 0xff &&
            f.direct.blue_shift == 0) {
            return f.id;
        }
    }
    return 0;
}

// The Render format that belongs to a window's visual, needed to draw into that window; 0 when
// Render lists none for it, and makeWindow() then gives up before it creates anything.
xcb_render_pictformat_t formatOfVisual(const xcb_render_query_pict_formats_reply_t* reply,
                                       xcb_visualid_t visual) {
    for (auto screens = xcb_render_query_pict_formats_screens_iterator(reply); screens.rem;
         xcb_render_pictscreen_next(&screens)) {
        for (auto depths = xcb_render_pictscreen_depths_iterator(screens.data); depths.rem;
             xcb_render_pictdepth_next(&depths)) {
            for (auto visuals = xcb_render_pictdepth_visuals_iterator(depths.data); visuals.rem;
                 xcb_render_pictvisual_next(&visuals)) {
                if (visuals.data->visual == visual) {
                    return visuals.data->format;
                }
            }
        }
    }
    return 0;
}

}  // namespace

X11TrayIcon::X11TrayIcon() {
    xcb_connection_t* connection = xcb::connection();
    if (connection == nullptr || xcb_connection_has_error(connection)) {
        return;
    }
    const xcb_query_extension_reply_t* render = xcb_get_extension_data(connection, &xcb_render_id);
    int number = 0;
    xcb_screen_t* screen = screenOf(connection, &number);
    if (render == nullptr || !render->present || !serverTakesOurPixels(connection) || screen == nullptr) {
        return;
    }
    formats_.reset(
        xcb_render_query_pict_formats_reply(connection, xcb_render_query_pict_formats(connection), nullptr));
    argbFormat_ = formats_ ? argbFormat(formats_.get()) : 0;
    if (argbFormat_ == 0) {
        return;
    }
    // Set only after every check has passed: a null connection_ is the mark of an unusable tray.
    // show() and play() return on it, and since no window is made then, draw() and geometry() do
    // nothing either.
    connection_ = connection;
    root_ = screen->root;
    rootDepth_ = screen->root_depth;
    rootVisual_ = screen->root_visual;

    const std::array<QByteArray, 5> names{"_NET_SYSTEM_TRAY_S" + QByteArray::number(number),
                                          "_NET_SYSTEM_TRAY_OPCODE", "MANAGER", "_NET_SYSTEM_TRAY_VISUAL",
                                          "_XEMBED_INFO"};
    // All five requests go out before the first reply is awaited, which costs one round trip
    // instead of five.
    std::array<xcb_intern_atom_cookie_t, 5> cookies{};
    for (size_t i = 0; i < names.size(); ++i) {
        cookies[i] = xcb_intern_atom(connection_, 0, uint16_t(names[i].size()), names[i].constData());
    }
    // Same order as `names`: each reply is stored by its index. The first name carries the screen
    // number, such as _NET_SYSTEM_TRAY_S0, because each screen has its own tray selection.
    std::array<uint32_t*, 5> atoms{&selection_, &opcode_, &manager_, &trayVisual_, &xembedInfo_};
    for (size_t i = 0; i < names.size(); ++i) {
        const xcb::Reply<xcb_intern_atom_reply_t> atom(
            xcb_intern_atom_reply(connection_, cookies[i], nullptr));
        *atoms[i] = atom ? atom->atom : uint32_t(XCB_ATOM_NONE);
    }
}

X11TrayIcon::~X11TrayIcon() {
    // The player goes first, since it draws with the window and pictures freed below. The flag is
    // set under the mutex so that it cannot fall between the player's check and its sleep, and the
    // lock is released before join() because turn() needs it to wake and leave.
    if (player_.joinable()) {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        player_.join();
    }
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    // Without a QGuiApplication Qt has closed its X connection, so connection_ may no longer be
    // used; the server frees a closed connection's windows and pictures by itself.
    if (connection_ == nullptr || qGuiApp == nullptr) {
        return;
    }
    dropKept();
    destroyWindow();
    if (gc32_ != 0) {
        xcb_free_gc(connection_, gc32_);
    }
    xcb_flush(connection_);
}

void X11TrayIcon::show() {
    const std::lock_guard lock(mutex_);
    if (connection_ == nullptr || shown_) {
        return;
    }
    // Stays set even when no tray is found now: it lets the MANAGER message in nativeEventFilter
    // dock the icon later.
    shown_ = true;
    QCoreApplication::instance()->installNativeEventFilter(this);
    // A tray that starts later announces itself to the root window's structure listeners; Qt's own mask on
    // the root is kept.
    const xcb::Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, root_), nullptr));
    if (attributes && (attributes->your_event_mask & XCB_EVENT_MASK_STRUCTURE_NOTIFY) == 0) {
        const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    }
    dock();
}

// Only makes the request. docked_ stays as it is until the tray reparents the window, so nothing
// is drawn here. It runs again for each tray that announces itself, and reuses the window when the
// visual still fits.
void X11TrayIcon::dock() {
    const xcb::Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, selection_), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE) {
        return;  // no tray yet: its arrival calls again
    }
    // A tray that blends its icons names a 32-bit visual; the others show their background through ours.
    xcb_visualid_t visual = rootVisual_;
    uint8_t depth = rootDepth_;
    const xcb::Reply<xcb_get_property_reply_t> named(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, owner->owner, trayVisual_, XCB_ATOM_VISUALID, 0, 1),
        nullptr));
    // The property belongs to another client, so its format and length are checked before it is
    // read as a visual id. An id that is not a 32-bit visual of this screen is ignored and the
    // root's visual stays.
    if (named && named->format == 32 && xcb_get_property_value_length(named.get()) >= 4) {
        const auto id = *static_cast<const xcb_visualid_t*>(xcb_get_property_value(named.get()));
        int number = 0;
        if (depthOfVisual(screenOf(connection_, &number), id) == 32) {
            visual = id;
            depth = 32;
        }
    }
    // A window's visual is fixed when it is created, so a tray that wants another one needs a new
    // window.
    if (window_ != 0 && windowVisual_ != visual) {
        destroyWindow();
    }
    if (window_ == 0 && !makeWindow(visual, depth)) {
        return;
    }
    tray_ = owner->owner;
    const uint32_t watch = XCB_EVENT_MASK_STRUCTURE_NOTIFY;  // to see the tray go
    xcb_change_window_attributes(connection_, tray_, XCB_CW_EVENT_MASK, &watch);

    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = tray_;
    request.type = opcode_;
    request.data.data32[0] = XCB_CURRENT_TIME;
    request.data.data32[1] = kRequestDock;
    request.data.data32[2] = window_;
    // With an empty event mask the server delivers the message to the client that created the tray
    // window.
    xcb_send_event(connection_, 0, tray_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&request));
    xcb_flush(connection_);
}

// Call it only while window_ is 0, or the ids of the old window would be lost. On false nothing
// has been created.
bool X11TrayIcon::makeWindow(uint32_t visual, uint8_t depth) {
    const xcb_render_pictformat_t format = formatOfVisual(formats_.get(), visual);
    if (format == 0) {
        return false;
    }
    const uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                            XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_ENTER_WINDOW |
                            XCB_EVENT_MASK_LEAVE_WINDOW;
    window_ = xcb_generate_id(connection_);
    windowVisual_ = visual;
    // Override-redirect: when a tray dies the server hands the icon back to the root window, mapped, and no
    // window manager should frame it before it is hidden again.
    if (depth == 32) {
        colormap_ = xcb_generate_id(connection_);
        xcb_create_colormap(connection_, XCB_COLORMAP_ALLOC_NONE, colormap_, root_, visual);
        // A window whose depth differs from its parent's needs its own border pixel and colormap,
        // or the server refuses it with BadMatch. The values must follow the order of the mask
        // bits, not the order in which the mask is written: back pixel, border pixel,
        // override-redirect, events, colormap.
        const std::array<uint32_t, 5> values{0, 0, 1, events, colormap_};
        xcb_create_window(connection_, depth, window_, root_, 0, 0, uint16_t(size_.width()),
                          uint16_t(size_.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT |
                              XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
                          values.data());
    } else {
        const std::array<uint32_t, 3> values{XCB_BACK_PIXMAP_PARENT_RELATIVE, 1, events};
        xcb_create_window(connection_, depth, window_, root_, 0, 0, uint16_t(size_.width()),
                          uint16_t(size_.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                          XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values.data());
    }
    const std::array<uint32_t, 2> info{0, kXEmbedMapped};  // protocol version, mapped by the tray
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, xembedInfo_, xembedInfo_, 32, 2,
                        info.data());
    // Trays built on a toolkit's socket size the icon from its size hints: without them it is one pixel wide.
    std::array<uint32_t, 18> hints{};
    // WM_SIZE_HINTS is 18 words of 32 bits: word 0 holds the flags, words 5 and 6 the minimum
    // width and height. A size_ of 22 x 22 puts 22 in both.
    hints[0] = kMinSizeHint;
    hints[5] = uint32_t(size_.width());
    hints[6] = uint32_t(size_.height());
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, uint32_t(hints.size()), hints.data());
    const QByteArray name = QCoreApplication::applicationName().toUtf8();
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        uint32_t(name.size()), name.constData());
    // WM_CLASS is two strings, instance then class, each ended by a NUL that counts in the length:
    // "Demo" gives "demo", NUL, "Demo", NUL, 10 bytes.
    const QByteArray wmClass = name.toLower() + '\0' + name + '\0';
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        uint32_t(wmClass.size()), wmClass.constData());
    windowPicture_ = xcb_generate_id(connection_);
    xcb_render_create_picture(connection_, windowPicture_, window_, format, 0, nullptr);
    return true;
}

void X11TrayIcon::destroyWindow() {
    if (window_ == 0) {
        return;
    }
    xcb_render_free_picture(connection_, windowPicture_);
    xcb_destroy_window(connection_, window_);
    if (colormap_ != 0) {
        xcb_free_colormap(connection_, colormap_);
    }
    // The ids are cleared before dockedChanged goes out, so a slot that asks for geometry() gets
    // an empty rectangle. Kept pictures survive: their pixmaps were made against the root, not
    // this window.
    window_ = windowPicture_ = colormap_ = windowVisual_ = 0;
    setDocked(false);
}

void X11TrayIcon::setDocked(bool docked) {
    if (docked_ != docked) {
        docked_ = docked;
        // Wakes the player: it starts turning once docked, and goes back to an untimed wait once
        // not.
        changed();
        emit dockedChanged(docked);
    }
}

void X11TrayIcon::setImage(const QImage& image) {
    const std::lock_guard lock(mutex_);
    // The same picture is skipped only while no reel plays; during a reel even the same picture
    // must go on, to end the reel. stopReel() has to come before draw(), which prefers the reel to
    // image_.
    if (reel_.empty() && image.cacheKey() == image_.cacheKey() && !image_.isNull()) {
        return;
    }
    stopReel();
    image_ = image;
    draw();
}

// True means the reel is set, though it turns only while the icon is docked. Arguments refused by
// the first check leave what is shown untouched; a picture that cannot be converted ends the reel,
// the previous one included.
bool X11TrayIcon::play(const QList<QImage>& pictures, int first, std::chrono::milliseconds interval) {
    const auto count = size_t(pictures.size());
    if (connection_ == nullptr || count < 2 || pictures.size() > kMaxKept || interval.count() <= 0) {
        return false;
    }
    const std::lock_guard lock(mutex_);
    const bool sameLength = reel_.size() == count;
    bool same = sameLength && interval == interval_;
    for (size_t i = 0; same && i < count; ++i) {
        same = reel_[i].image.cacheKey() == pictures[qsizetype(i)].cacheKey();
    }
    if (same) {
        return true;
    }
    // A reel of the same length goes on from the current position and ignores `first`: 8 pictures
    // at position 5 replaced by 8 others continue at 5. Otherwise `first` is clamped, so 9 for a
    // reel of 6 starts at 5.
    const size_t at = sameLength ? reelAt_ : size_t(std::clamp(first, 0, int(count) - 1));
    // Every picture of the reel is kept at once: room is made before the first one is sent.
    const auto missing = std::count_if(pictures.cbegin(), pictures.cend(), [this](const QImage& picture) {
        return !kept_.contains(picture.cacheKey());
    });
    // The old frames hold server ids that dropKept() may free, so they go first. Making room here
    // also keeps kept() from emptying the store halfway through keepReel(), which would free the
    // pictures of frames already filled. A picture listed twice counts twice, which at worst
    // empties the store early.
    reel_.clear();
    if (kept_.size() + missing > kMaxKept) {
        dropKept();
    }
    for (const QImage& picture : pictures) {
        reel_.push_back({picture, {}});
    }
    reelAt_ = at;
    interval_ = interval;
    if (!keepReel()) {
        stopReel();
        return false;
    }
    image_ = pictures[qsizetype(at)];
    draw();
    changed();
    // Started with the first reel and kept until the destructor; later reels only wake it. The new
    // thread waits for mutex_ until this call returns.
    if (!player_.joinable()) {
        player_ = std::thread([this] { turn(); });
    }
    return true;
}

// Copies each picture's ids into its frame, so that a turn needs no lookup. The copies are good
// until the next dropKept(): after that a reel must be filled again here or ended.
bool X11TrayIcon::keepReel() {
    for (Frame& frame : reel_) {
        const Kept* picture = kept(frame.image);
        if (picture == nullptr) {
            return false;
        }
        frame.kept = *picture;
    }
    return true;
}

void X11TrayIcon::stopReel() {
    if (!reel_.empty()) {
        reel_.clear();
        changed();
    }
}

// The count lets the player notice a change made while it was not waiting, when the notification
// alone would be lost. One waiter exists, so notify_one is enough.
void X11TrayIcon::changed() {
    ++changes_;
    wake_.notify_one();
}

// The player thread: between turns it sleeps until the next one is due, and while there is nothing to turn
// (no reel, no tray) until something changes, so an icon that cannot be seen costs no wake-ups.
void X11TrayIcon::turn() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(mutex_);
    quint64 seen = changes_;
    const auto moved = [&] { return stopping_ || changes_ != seen; };
    auto due = Clock::now() + interval_;
    while (!stopping_) {
        if (reel_.size() < 2 || !docked_ || window_ == 0) {
            wake_.wait(lock, moved);
        } else if (!wake_.wait_until(lock, due, moved)) {
            reelAt_ = (reelAt_ + 1) % reel_.size();
            composite(reel_[reelAt_].kept);
            xcb_flush(connection_);
            const auto now = Clock::now();
            // Added to the due time, not to now, so small delays do not pile up. At 100 ms, a turn
            // due at 100 and made at 103 is followed by one at 200; made at 250, by one at 350.
            due += interval_;
            // Late (a suspended machine, a busy one): no burst of turns to catch up.
            if (due <= now) {
                due = now + interval_;
            }
            continue;
        }
        // After a change the reel, the interval or the window may be new, so the picture shown now
        // gets a full interval.
        seen = changes_;
        due = Clock::now() + interval_;
    }
}

void X11TrayIcon::draw() {
    if (window_ == 0 || !docked_) {
        return;
    }
    if (!reel_.empty()) {
        composite(reel_[reelAt_].kept);
    } else if (image_.isNull()) {
        return;
    } else if (const Kept* picture = kept(image_)) {
        composite(*picture);
    } else {
        // The picture could not be converted: the old one is wiped. A width and height of 0 reach
        // to the window's far edges.
        xcb_clear_area(connection_, 0, window_, 0, 0, 0, 0);
    }
    xcb_flush(connection_);
}

void X11TrayIcon::composite(const Kept& picture) {
    // The background first (the tray's, or clear for a blending tray), then the picture over it.
    xcb_clear_area(connection_, 0, window_, 0, 0, 0, 0);
    // Centred: a picture 16 wide in a window 22 wide starts at 3. kept() has already scaled it to
    // fit, so the offsets do not go negative.
    xcb_render_composite(connection_, XCB_RENDER_PICT_OP_OVER, picture.picture, XCB_NONE, windowPicture_, 0,
                         0, 0, 0, int16_t((size_.width() - picture.size.width()) / 2),
                         int16_t((size_.height() - picture.size.height()) / 2),
                         uint16_t(picture.size.width()), uint16_t(picture.size.height()));
}

// The pointer leads into kept_, so use or copy it before the next kept() or dropKept(). The key is
// that of the image handed in, not of the scaled copy, so a hit costs no conversion. Null when the
// image is null or cannot be converted.
const X11TrayIcon::Kept* X11TrayIcon::kept(const QImage& image) {
    if (const auto found = kept_.constFind(image.cacheKey()); found != kept_.constEnd()) {
        return &*found;
    }
    QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Pictures are only made smaller. In a window of 200 x 200 the bound is 128 x 128, and a
    // picture of 256 x 64 becomes 128 x 32.
    const QSize bound = size_.boundedTo(QSize(kMaxSide, kMaxSide));
    if (pixels.width() > bound.width() || pixels.height() > bound.height()) {
        pixels = pixels.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    if (pixels.isNull()) {
        return nullptr;
    }
    if (kept_.size() >= kMaxKept) {
        dropKept();  // a stream of new pictures (pet after pet) must not grow the server's memory
    }
    Kept made;
    made.size = pixels.size();
    made.pixmap = xcb_generate_id(connection_);
    xcb_create_pixmap(connection_, 32, made.pixmap, root_, uint16_t(made.size.width()),
                      uint16_t(made.size.height()));
    // A graphics context fits every drawable of the same root and depth, so the one made for the
    // first pixmap serves all later ones and outlives it.
    if (gc32_ == 0) {
        gc32_ = xcb_generate_id(connection_);
        xcb_create_gc(connection_, gc32_, made.pixmap, 0, nullptr);
    }
    // At 4 bytes a pixel the rows have no padding, as the server expects: 22 x 22 is 1936 bytes.
    // The largest, 128 x 128, is 65536 bytes, well within the 262140 bytes of a core protocol
    // request.
    xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, made.pixmap, gc32_, uint16_t(made.size.width()),
                  uint16_t(made.size.height()), 0, 0, 0, 32, uint32_t(pixels.sizeInBytes()),
                  pixels.constBits());
    made.picture = xcb_generate_id(connection_);
    xcb_render_create_picture(connection_, made.picture, made.pixmap, argbFormat_, 0, nullptr);
    return &*kept_.insert(image.cacheKey(), made);
}

void X11TrayIcon::dropKept() {
    for (const Kept& picture : std::as_const(kept_)) {
        xcb_render_free_picture(connection_, picture.picture);
        xcb_free_pixmap(connection_, picture.pixmap);
    }
    kept_.clear();
}

double X11TrayIcon::ratio() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr && screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
}

QRect X11TrayIcon::geometry() const {
    if (window_ == 0 || !docked_) {
        return {};
    }
    // The window sits inside the tray's, so its own position says nothing about the screen; the
    // server translates it to root coordinates. Those are device pixels, divided for Qt: x 1900
    // and width 44 at ratio 2 become 950 and 22.
    const xcb::Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window_, root_, 0, 0), nullptr));
    if (!at) {
        return {};
    }
    const double r = ratio();
    return QRect(QPoint(int(at->dst_x / r), int(at->dst_y / r)),
                 QSize(int(size_.width() / r), int(size_.height() / r)));
}

bool X11TrayIcon::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Taken for every xcb event, since the cases read state the player uses too. The mask below
    // removes the bit that marks events sent by another client, which a tray's MANAGER message
    // carries.
    std::unique_lock lock(mutex_);
    // Only watched here: Qt keeps its own bookkeeping of every event.
    switch (event->response_type & 0x7f) {
        case XCB_EXPOSE:
            // `count` tells how many expose events still follow; waiting for 0 redraws once per
            // series.
            if (const auto* e = reinterpret_cast<const xcb_expose_event_t*>(event);
                e->window == window_ && e->count == 0) {
                draw();
            }
            break;
        case XCB_CONFIGURE_NOTIFY:
            if (const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
                e->window == window_) {
                const QSize size(e->width, e->height);
                if (size != size_ && !size.isEmpty()) {
                    // The order matters: the new size first, as kept() scales to it, then the old
                    // pictures go, then the reel is filled again before the player or draw() can
                    // use its freed ids. If that fails, image_ is drawn instead.
                    size_ = size;
                    dropKept();  // kept at the old size
                    if (!reel_.empty() && !keepReel()) {
                        stopReel();
                    }
                    changed();
                    draw();
                }
            }
            break;
        case XCB_REPARENT_NOTIFY:
            if (const auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
                e->window == window_) {
                if (e->parent == root_) {
                    // The tray went away and the server handed the icon back: hidden until a tray takes it
                    // again.
                    xcb_unmap_window(connection_, window_);
                    xcb_flush(connection_);
                    setDocked(false);
                } else {
                    // Docked before drawing, because draw() returns while docked_ is false.
                    setDocked(true);
                    draw();
                }
            }
            break;
        case XCB_DESTROY_NOTIFY:
            if (const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
                e->window == tray_ && tray_ != 0) {
                tray_ = 0;
                setDocked(false);
            }
            break;
        case XCB_CLIENT_MESSAGE:
            // MANAGER announces owners of other selections too; data32[1] tells which one was
            // taken.
            if (const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(event);
                e->window == root_ && e->type == manager_ && e->format == 32 &&
                e->data.data32[1] == selection_ && shown_) {
                dock();  // a tray started (or restarted)
            }
            break;
        case XCB_BUTTON_PRESS:
            if (const auto* e = reinterpret_cast<const xcb_button_press_event_t*>(event);
                e->event == window_) {
                // Read before the lock is released. Buttons other than 1 (left) and 3 (right) are
                // ignored, the wheel's included.
                const double r = ratio();
                lock.unlock();  // what a click opens may run for long: the animation goes on meanwhile
                if (e->detail == 1) {
                    emit clicked();
                } else if (e->detail == 3) {
                    emit menuRequested(QPoint(int(e->root_x / r), int(e->root_y / r)));
                }
            }
            break;
        case XCB_ENTER_NOTIFY:
            if (const auto* e = reinterpret_cast<const xcb_enter_notify_event_t*>(event);
                e->event == window_ && !toolTip_.isEmpty()) {
                const double r = ratio();
                QToolTip::showText(QPoint(int(e->root_x / r), int(e->root_y / r)), toolTip_);
            }
            break;
        case XCB_LEAVE_NOTIFY:
            if (reinterpret_cast<const xcb_leave_notify_event_t*>(event)->event == window_) {
                QToolTip::hideText();
            }
            break;
        default:
            break;
    }
    return false;
}

}  // namespace orvik
