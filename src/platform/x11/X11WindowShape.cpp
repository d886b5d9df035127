#include "platform/x11/X11WindowShape.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QSysInfo>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/x11/Xcb.h"

namespace orvik {

namespace {

std::vector<xcb_rectangle_t> rectangles(const QRegion& region) {
    std::vector<xcb_rectangle_t> out;
    out.reserve(size_t(region.rectCount()));
    for (const QRect& r : region) {
        out.push_back({int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height())});
    }
    return out;
}

// A segment of shared memory that the server reads pictures out of. A picture is about a quarter of a
// megabyte, sixteen times a second: through the socket that is a copy into the kernel and waits while the
// server drains it, which cost the program about as much as drawing the picture. Only a server that shows it
// the very segment we made is used: one on another machine cannot attach it, and one in another IPC namespace
// would attach another segment under the same number, so a pattern is sent through it once and read back.
class SharedPixels {
public:
    SharedPixels() = default;
    SharedPixels(const SharedPixels&) = delete;
    SharedPixels& operator=(const SharedPixels&) = delete;
    ~SharedPixels() { detach(); }

    // Room for `bytes` in a segment the server reads; false where shared memory cannot be used on this
    // connection (then the caller sends pixels through the socket).
    bool reserve(xcb_connection_t* connection, xcb_drawable_t drawable, uint8_t depth, size_t bytes) {
        if (connection != connection_) {
            detach();
            connection_ = connection;
            usable_ = offered(connection);
            checked_ = false;
        }
        if (!usable_) {
            return false;
        }
        if (data_ != nullptr && size_ >= bytes) {
            return true;
        }
        detach();
        // Rounded up so that a picture a little taller does not make a new segment.
        constexpr size_t kStep = 64 * 1024;
        usable_ = attach((bytes + kStep - 1) / kStep * kStep) && (checked_ || verify(drawable, depth));
        checked_ = usable_;
        if (!usable_) {
            detach();
        }
        return usable_;
    }

    // Puts `rows` rows of `picture` from `firstRow` on into `drawable` at `at`; reserve() came first. Returns
    // the request's sequence number.
    unsigned int put(xcb_drawable_t drawable, xcb_gcontext_t gc, uint8_t depth, const QImage& picture,
                     QPoint at, int firstRow, int rows) {
        settle();
        const auto line = size_t(picture.bytesPerLine());
        std::memcpy(data_, picture.constScanLine(firstRow), line * size_t(rows));
        const xcb_void_cookie_t sent =
            xcb_shm_put_image(connection_, drawable, gc, uint16_t(line / 4), uint16_t(rows), 0, 0,
                              uint16_t(picture.width()), uint16_t(rows), int16_t(at.x()),
                              int16_t(at.y() + firstRow), depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment_, 0);
        // The answer to a request after the picture says the server has read it: asked for now, it is in by
        // the next picture and waiting for it then costs nothing.
        read_ = xcb_get_input_focus(connection_);
        return sent.sequence;
    }

private:
    // Lets go of the segment, and so does the server while Qt's connection is the one it was attached on.
    void detach() {
        if (data_ != nullptr) {
            if (connection_ != nullptr && connection_ == xcb::connection()) {
                settle();
                xcb_shm_detach(connection_, segment_);
            }
            shmdt(data_);
            data_ = nullptr;
            size_ = 0;
        }
        read_.reset();
    }

    static bool offered(xcb_connection_t* connection) {
        if (qEnvironmentVariableIsSet("QT_X11_NO_MITSHM")) {
            return false;  // the toolkit's own switch for servers whose shared memory misbehaves
        }
        const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
        return shm != nullptr && shm->present;
    }

    bool attach(size_t bytes) {
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) {
            return false;
        }
        void* data = shmat(id, nullptr, 0);
        if (data == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return false;
        }
        const xcb_shm_seg_t segment = xcb_generate_id(connection_);
        const xcb::Reply<xcb_generic_error_t> error(
            xcb_request_check(connection_, xcb_shm_attach_checked(connection_, segment, uint32_t(id), 1)));
        // Marked for removal now that the server holds it: it goes when the last of us lets go, even if
        // this program ends without detaching.
        shmctl(id, IPC_RMID, nullptr);
        if (error) {
            shmdt(data);
            return false;
        }
        data_ = static_cast<uint8_t*>(data);
        size_ = bytes;
        segment_ = segment;
        return true;
    }

    // Sends a pattern through the segment into a small pixmap and reads it back through the socket.
    bool verify(xcb_drawable_t drawable, uint8_t depth) {
        constexpr int kPixels = 16;
        std::array<uint32_t, kPixels> pattern{};
        for (int i = 0; i < kPixels; ++i) {
            pattern[size_t(i)] = 0x00a5c3e1u ^ (uint32_t(i) * 0x00010307u);
        }
        std::memcpy(data_, pattern.data(), sizeof(pattern));
        const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
        xcb_create_pixmap(connection_, depth, pixmap, drawable, kPixels, 1);
        const xcb_gcontext_t gc = xcb_generate_id(connection_);
        xcb_create_gc(connection_, gc, pixmap, 0, nullptr);
        xcb_shm_put_image(connection_, pixmap, gc, kPixels, 1, 0, 0, kPixels, 1, 0, 0, depth,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment_, 0);
        const xcb::Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
            connection_, xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, 0, 0, kPixels, 1, ~0u),
            nullptr));
        xcb_free_gc(connection_, gc);
        xcb_free_pixmap(connection_, pixmap);
        if (!image || size_t(xcb_get_image_data_length(image.get())) < sizeof(pattern)) {
            return false;
        }
        const auto* back = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image.get()));
        for (int i = 0; i < kPixels; ++i) {
            // The colour bits only: a 24-bit pixmap does not keep the top byte.
            if ((back[i] ^ pattern[size_t(i)]) & 0x00ffffffu) {
                return false;
            }
        }
        return true;
    }

    void settle() {
        if (read_) {
            std::free(xcb_get_input_focus_reply(connection_, *read_, nullptr));
            read_.reset();
        }
    }

    xcb_connection_t* connection_ = nullptr;
    bool usable_ = false;
    bool checked_ = false;  // the server was seen to read this connection's segments
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    xcb_shm_seg_t segment_ = 0;
    std::optional<xcb_get_input_focus_cookie_t> read_;  // asked after the last picture put from the segment
};

}  // namespace

class X11WindowShape::Target final : public QAbstractNativeEventFilter {
public:
    ~Target() override {
        if (installed_ && qGuiApp) {
            qGuiApp->removeNativeEventFilter(this);
        }
        if (connection_ != nullptr && connection_ == xcb::connection()) {
            dropStand();
            if (gc_ != 0) {
                xcb_free_gc(connection_, gc_);
            }
        }
    }

    // Makes `window` the one pictures go to; false where its pixels are not 32 bits in this process's byte
    // order, as the picture's are.
    bool use(xcb_connection_t* connection, QWindow& window) {
        const auto id = xcb_window_t(window.winId());
        if (connection == connection_ && id == id_) {
            return depth_ != 0;
        }
        if (connection_ == connection) {
            dropStand();
            if (gc_ != 0) {
                xcb_free_gc(connection_, gc_);
            }
        }
        stand_.reset();
        connection_ = connection;
        id_ = id;
        window_ = &window;
        gc_ = 0;
        depth_ = 0;
        picture_.reset();
        const xcb::Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
        const xcb_setup_t* setup = xcb_get_setup(connection);
        if (!geometry || (geometry->depth != 24 && geometry->depth != 32) ||
            setup->image_byte_order != (QSysInfo::ByteOrder == QSysInfo::LittleEndian
                                            ? XCB_IMAGE_ORDER_LSB_FIRST
                                            : XCB_IMAGE_ORDER_MSB_FIRST)) {
            return false;
        }
        bool wholeWords = false;
        for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
            wholeWords = wholeWords || (it.data->depth == geometry->depth && it.data->bits_per_pixel == 32);
        }
        if (!wholeWords) {
            return false;
        }
        gc_ = xcb_generate_id(connection);
        const uint32_t noExposures = 0;
        xcb_create_gc(connection, gc_, id, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
        depth_ = geometry->depth;
        if (!installed_ && qGuiApp) {
            qGuiApp->installNativeEventFilter(this);
            installed_ = true;
        }
        return true;
    }

    // Shows the rows [`firstRow`, `firstRow` + `rows`) of `picture` with its top left at `at`. In a window
    // `cut` to its shape they go to the stand (see X11WindowShape), else straight into the window.
    void show(const QImage& picture, QPoint at, int firstRow, int rows, bool cut) {
        if (!cut) {
            dropStand();
            put(id_, picture, at, firstRow, rows);
            return;
        }
        picture_.reset();  // the window's own pixels under the stand are never seen
        const QRect place(at, picture.size());
        if (!stand_ || stand_->place.size() != place.size()) {
            newStand(place);
            firstRow = 0;  // a new pixmap holds nothing yet
            rows = picture.height();
        } else if (stand_->place.topLeft() != place.topLeft()) {
            const std::array<uint32_t, 2> where{uint32_t(place.x()), uint32_t(place.y())};
            xcb_configure_window(connection_, stand_->window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y,
                                 where.data());
            stand_->place = place;
        }
        if (rows <= 0) {
            return;
        }
        put(stand_->pixmap, picture, QPoint(0, 0), firstRow, rows);
        // Set again after drawing: the server may keep a copy of a background instead of the pixmap itself.
        xcb_change_window_attributes(connection_, stand_->window, XCB_CW_BACK_PIXMAP, &stand_->pixmap);
        if (stand_->mapped) {
            xcb_clear_area(connection_, 0, stand_->window, 0, int16_t(firstRow), uint16_t(picture.width()),
                           uint16_t(rows));
        } else {
            xcb_map_window(connection_, stand_->window);
            stand_->mapped = true;
        }
    }

    void put(xcb_drawable_t drawable, const QImage& picture, QPoint at, int firstRow, int rows) {
        if (rows <= 0) {
            return;
        }
        const qsizetype line = picture.bytesPerLine();
        if (shared_.reserve(connection_, id_, depth_, size_t(line) * size_t(rows))) {
            const unsigned int sent = shared_.put(drawable, gc_, depth_, picture, at, firstRow, rows);
            if (drawable == id_) {
                picture_ = Drawn{sent, QRect(at.x(), at.y() + firstRow, picture.width(), rows)};
            }
            return;
        }
        // A request holds at most the server's longest one: taller pictures go as several bands of rows.
        const qsizetype longest = qsizetype(xcb_get_maximum_request_length(connection_)) * 4 - 32;
        const int band = int(std::max<qsizetype>(1, longest / line));
        std::optional<quint32> first;
        for (int y = firstRow; y < firstRow + rows; y += band) {
            const int n = std::min(band, firstRow + rows - y);
            const xcb_void_cookie_t sent =
                xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, gc_,
                              uint16_t(picture.width()), uint16_t(n), int16_t(at.x()), int16_t(at.y() + y), 0,
                              depth_, uint32_t(line * n), picture.constScanLine(y));
            first = first.value_or(sent.sequence);
        }
        if (first && drawable == id_) {
            picture_ = Drawn{*first, QRect(at.x(), at.y() + firstRow, picture.width(), rows)};
        }
    }

    bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_EXPOSE) {
            return false;
        }
        const auto* expose = reinterpret_cast<const xcb_expose_event_t*>(event);
        if (expose->window != id_ || !picture_ || !window_ || !window_->isExposed()) {
            return false;
        }
        // The toolkit gathers a series of exposures and repaints at its last one (count 0): once one of a
        // series went through, the rest goes too.
        const bool last = expose->count == 0;
        const QRect exposed(expose->x, expose->y, expose->width, expose->height);
        const bool drop = !passedInSeries_ &&
                          coveredByPicture(expose->sequence, exposed, picture_->sequence, picture_->place);
        passedInSeries_ = !drop && !last;
        return drop;
    }

private:
    struct Drawn {
        quint32 sequence;
        QRect place;
    };
    // A child window over the picture's place in the window, painted by the server from its background
    // pixmap, which holds the picture: nobody listens for its exposures and the pointer passes through it
    // (its input shape is empty).
    struct Stand {
        xcb_window_t window = 0;
        xcb_pixmap_t pixmap = 0;
        QRect place;
        bool mapped = false;
    };

    void newStand(QRect place) {
        const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
        xcb_create_pixmap(connection_, depth_, pixmap, id_, uint16_t(place.width()),
                          uint16_t(place.height()));
        if (stand_) {
            xcb_free_pixmap(connection_, stand_->pixmap);
            stand_->pixmap = pixmap;
            const std::array<uint32_t, 4> geometry{uint32_t(place.x()), uint32_t(place.y()),
                                                   uint32_t(place.width()), uint32_t(place.height())};
            xcb_configure_window(connection_, stand_->window,
                                 XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                     XCB_CONFIG_WINDOW_HEIGHT,
                                 geometry.data());
            stand_->place = place;
            return;
        }
        Stand stand{xcb_generate_id(connection_), pixmap, place, false};
        // Depth, visual and colormap are the window's own; the background is set once the picture is in it.
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, stand.window, id_, int16_t(place.x()),
                          int16_t(place.y()), uint16_t(place.width()), uint16_t(place.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_shape_rectangles(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                             stand.window, 0, 0, 0, nullptr);
        stand_ = stand;
    }

    void dropStand() {
        if (!stand_) {
            return;
        }
        // The window goes with its parent: destroyed again, it would be an error the toolkit reports.
        if (window_ && window_->handle() && xcb_window_t(window_->winId()) == id_) {
            xcb_destroy_window(connection_, stand_->window);
        }
        xcb_free_pixmap(connection_, stand_->pixmap);
        stand_.reset();
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t id_ = 0;
    QPointer<QWindow> window_;
    xcb_gcontext_t gc_ = 0;
    uint8_t depth_ = 0;
    bool installed_ = false;
    bool passedInSeries_ = false;
    std::optional<Drawn> picture_;
    std::optional<Stand> stand_;
    SharedPixels shared_;
};

// Tells its listeners when a screen's compositing manager comes or goes. The server sends an XFixes event for
// each change of owner of the _NET_WM_CM_S<n> selections, selected here on the screens' roots (the toolkit
// selects them on a window of its own): nothing is asked while nothing changes.
class X11WindowShape::CompositingWatch final : public QAbstractNativeEventFilter {
public:
    ~CompositingWatch() override {
        if (installed_ && qGuiApp) {
            qGuiApp->removeNativeEventFilter(this);
        }
    }

    void add(QObject* context, std::function<void()> changed) {
        std::erase_if(listeners_, [](const Listener& l) { return l.context.isNull(); });
        listeners_.push_back(Listener{context, std::move(changed)});
        start();
    }

    bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (firstEvent_ == 0 || (event->response_type & 0x7f) != firstEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
            return false;
        }
        const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
        const bool ours = std::any_of(watched_.begin(), watched_.end(), [&](const Watched& w) {
            return w.root == notify->window && w.selection == notify->selection;
        });
        if (!ours) {
            return false;
        }
        // Later, outside the toolkit's handling of its events: the listeners ask the server again.
        for (const Listener& l : listeners_) {
            if (l.context) {
                QMetaObject::invokeMethod(l.context.data(), l.changed, Qt::QueuedConnection);
            }
        }
        return false;  // the toolkit follows the same selections for its own answers
    }

private:
    struct Listener {
        QPointer<QObject> context;
        std::function<void()> changed;
    };
    struct Watched {
        xcb_window_t root;
        xcb_atom_t selection;
    };

    void start() {
        xcb_connection_t* connection = xcb::connection();
        if (connection == nullptr || connection == connection_) {
            return;
        }
        connection_ = connection;
        firstEvent_ = 0;
        watched_.clear();
        const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
        if (xfixes == nullptr || !xfixes->present) {
            return;
        }
        // The names first, all in one round trip; then the selections, checked once.
        std::vector<std::pair<xcb_window_t, xcb_intern_atom_cookie_t>> asked;
        int screen = 0;
        for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem;
             xcb_screen_next(&it), ++screen) {
            const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
            asked.emplace_back(it.data->root,
                               xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()));
        }
        std::vector<xcb_void_cookie_t> selected;
        for (const auto& [root, cookie] : asked) {
            const xcb::Reply<xcb_intern_atom_reply_t> atom(
                xcb_intern_atom_reply(connection, cookie, nullptr));
            if (!atom || atom->atom == XCB_ATOM_NONE) {
                continue;
            }
            watched_.push_back(Watched{root, atom->atom});
            selected.push_back(xcb_xfixes_select_selection_input_checked(
                connection, root, atom->atom,
                XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                    XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                    XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE));
        }
        bool refused = false;
        for (const xcb_void_cookie_t cookie : selected) {
            refused =
                xcb::Reply<xcb_generic_error_t>(xcb_request_check(connection, cookie)) != nullptr || refused;
        }
        if (refused || watched_.empty()) {
            watched_.clear();
            return;
        }
        firstEvent_ = xfixes->first_event;
        if (!installed_ && qGuiApp) {
            qGuiApp->installNativeEventFilter(this);
            installed_ = true;
        }
    }

    xcb_connection_t* connection_ = nullptr;
    uint8_t firstEvent_ = 0;  // none: nothing is watched
    bool installed_ = false;
    std::vector<Watched> watched_;
    std::vector<Listener> listeners_;
};

X11WindowShape::X11WindowShape() = default;

X11WindowShape::~X11WindowShape() = default;

bool X11WindowShape::coveredByPicture(quint16 sequence, QRect exposed, quint32 pictureSequence, QRect drawn) {
    // Sequence numbers wrap at 16 bits in events: "before" is within half the range behind.
    const auto behind = qint16(quint16(sequence - quint16(pictureSequence)));
    return behind < 0 && drawn.contains(exposed);
}

bool X11WindowShape::drawPicture(QWindow& window, const QImage& picture, QPoint at, int firstRow, int rows) {
    xcb_connection_t* connection = xcb::connection();
    if (connection == nullptr || picture.isNull() || picture.depth() != 32 ||
        (picture.format() != QImage::Format_ARGB32_Premultiplied &&
         picture.format() != QImage::Format_RGB32)) {
        return false;
    }
    firstRow = std::clamp(firstRow, 0, picture.height());
    rows = std::clamp(rows, 0, picture.height() - firstRow);
    if (!target_) {
        target_ = std::make_unique<Target>();
    }
    if (!target_->use(connection, window)) {
        return false;
    }
    target_->show(picture, at, firstRow, rows, cut_ == xcb_window_t(window.winId()));
    send(connection);
    return true;
}

void X11WindowShape::send(xcb_connection_t* connection) {
    if (batching_) {
        held_ = true;
    } else {
        xcb_flush(connection);
    }
}

void X11WindowShape::endBatch() {
    batching_ = false;
    if (std::exchange(held_, false)) {
        if (xcb_connection_t* connection = xcb::connection()) {
            xcb_flush(connection);
        }
    }
}

void X11WindowShape::watchCompositing(QObject* context, std::function<void()> changed) {
    if (!watch_) {
        watch_ = std::make_unique<CompositingWatch>();
    }
    watch_->add(context, std::move(changed));
}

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
    cut_ = visible ? id : 0;
    if (visible) {
        const auto rects = rectangles(*visible);
        xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                             id, 0, 0, uint32_t(rects.size()), rects.data());
    } else {
        xcb_shape_mask(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, id, 0, 0, XCB_NONE);
    }
    const auto rects = rectangles(input);
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id, 0,
                         0, uint32_t(rects.size()), rects.data());
    send(connection);
    return true;
}

}  // namespace orvik
