#pragma once

#include <xcb/xcb.h>
#include <QObject>
#include <memory>

class QSocketNotifier;

namespace orvik {

// Tells of every press and release of a pointer button anywhere on the X display, whichever window it goes
// to, without taking it from that window: the server's raw input events (XInput 2.1 and later), which come
// even while another client holds the pointer. Through a connection of its own, so that the toolkit's
// selections on the root window stay as they are. Off X11, or where the server lacks the extension, it
// never starts.
class X11PointerWatch final : public QObject {
    Q_OBJECT
public:
    explicit X11PointerWatch(QObject* parent = nullptr);
    ~X11PointerWatch() override;
    X11PointerWatch(const X11PointerWatch&) = delete;
    X11PointerWatch& operator=(const X11PointerWatch&) = delete;

    // True once the server reports; false where it cannot. Nothing comes while stopped: the server is asked
    // to send no more, and what it had sent already is dropped.
    bool start();
    void stop();
    bool watching() const { return watching_; }

signals:
    // `button` as the server numbers it: 1 to 3 the left, middle and right buttons, 4 to 7 a wheel's notches.
    void pressed(int button);
    void released(int button);

private:
    bool open();
    bool select(bool on);
    void dropStale();
    void read();

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    uint8_t opcode_ = 0;  // the extension's major opcode, which its events carry
    bool broken_ = false;
    bool watching_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace orvik
