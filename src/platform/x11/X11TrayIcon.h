#pragma once

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/x11/Xcb.h"

struct xcb_render_query_pict_formats_reply_t;

namespace orvik {

// A tray icon in an XEmbed system tray whose pictures the X server keeps: each picture is sent once into a
// pixmap of the server's, and showing it again costs two small requests and no reply. Qt's own XEmbed icon
// repaints a widget through its backing store on every change, which at nine changes a second was most of
// what the program cost while the user did nothing. An animation is played the same way from a small thread
// of its own: each turn is one wake-up and two requests, with no event loop, timer or painting in between.
class X11TrayIcon final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    X11TrayIcon();
    ~X11TrayIcon() override;
    X11TrayIcon(const X11TrayIcon&) = delete;
    X11TrayIcon& operator=(const X11TrayIcon&) = delete;

    // On an X server that composites pictures (the render extension) and keeps 32-bit ones, in the pixel
    // order of this machine; else the icon does nothing. Whether a status-notifier host should get the icon
    // instead is the caller's call.
    bool usable() const { return connection_ != nullptr; }

    // Shows this picture and stops any animation; the same picture again (the same QImage data) sends
    // nothing.
    void setImage(const QImage& image);
    // Turns through these pictures, one every `interval`, while the icon is docked (nothing runs while it is
    // not), starting with pictures[first] now. A new set of the same length goes on from where the last one
    // stood, so a change to every picture (a mark added) does not restart the animation. False (nothing
    // changed) for fewer than two pictures or more than the server may keep.
    bool play(const QList<QImage>& pictures, int first, std::chrono::milliseconds interval);
    // The picture shown last by setImage() or play() (not the animation's later ones).
    const QImage& image() const { return image_; }
    void setToolTip(const QString& text) { toolTip_ = text; }
    // Docks into the tray now if there is one, and into every tray that comes later.
    void show();
    // Embedded in a tray.
    bool isDocked() const { return docked_; }
    // Where the icon is on the screen in device-independent pixels; empty while it is not docked.
    QRect geometry() const;
    // Pictures kept on the server (bounded: the set is dropped past kMaxKept).
    qsizetype keptPictures() const { return kept_.size(); }

    static constexpr qsizetype kMaxKept = 64;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    // Button 1 pressed on the icon.
    void clicked();
    // Button 3 pressed on the icon, at this place on the screen (device-independent pixels).
    void menuRequested(const QPoint& globalPos);
    void dockedChanged(bool docked);

private:
    struct Kept {
        uint32_t pixmap = 0;
        uint32_t picture = 0;
        QSize size;
    };

    struct Frame {
        QImage image;
        Kept kept;  // the server's copy, at the window's size
    };

    void dock();
    bool makeWindow(uint32_t visual, uint8_t depth);
    void destroyWindow();
    void setDocked(bool docked);
    void draw();
    void composite(const Kept& picture);
    const Kept* kept(const QImage& image);
    void dropKept();
    bool keepReel();
    void stopReel();
    void changed();
    void turn();
    double ratio() const;

    xcb_connection_t* connection_ = nullptr;
    xcb::Reply<xcb_render_query_pict_formats_reply_t> formats_;
    uint32_t root_ = 0;
    uint8_t rootDepth_ = 0;
    uint32_t rootVisual_ = 0;
    uint32_t selection_ = 0;  // _NET_SYSTEM_TRAY_S<screen>
    uint32_t opcode_ = 0;
    uint32_t manager_ = 0;
    uint32_t trayVisual_ = 0;
    uint32_t xembedInfo_ = 0;
    uint32_t argbFormat_ = 0;  // the render format of 32-bit premultiplied ARGB
    uint32_t gc32_ = 0;

    uint32_t window_ = 0;
    uint32_t windowPicture_ = 0;
    uint32_t colormap_ = 0;
    uint32_t windowVisual_ = 0;
    uint32_t tray_ = 0;  // the tray's manager window we docked into
    QSize size_{22, 22};
    bool shown_ = false;
    bool docked_ = false;

    QImage image_;
    QHash<qint64, Kept> kept_;  // by QImage::cacheKey, at the window's size
    QString toolTip_;

    // Shared with the player thread, under mutex_: the reel, its place, and the window state a turn draws
    // into. The main thread holds the lock in every entry point (it may come back in from a signal it emits,
    // hence recursive), so a picture or window is never freed between a turn's check and its requests.
    mutable std::recursive_mutex mutex_;
    std::condition_variable_any wake_;
    std::vector<Frame> reel_;
    size_t reelAt_ = 0;
    std::chrono::milliseconds interval_{0};
    quint64 changes_ = 0;  // bumped by every change a sleeping turn must see
    bool stopping_ = false;
    std::thread player_;
};

}  // namespace orvik
