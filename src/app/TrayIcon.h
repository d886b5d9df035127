#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRect>
#include <chrono>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace orvik {

class X11TrayIcon;

// The program's tray icon. In an XEmbed tray on X11 the server keeps the pictures and a new frame costs two
// small requests (X11TrayIcon); a status-notifier host (which Qt serves over D-Bus) and everything else get
// Qt's icon. The choice is made once, as Qt makes its own.
class TrayIcon final : public QObject {
    Q_OBJECT
public:
    // `menu` is the context menu; it outlives the icon.
    explicit TrayIcon(QMenu* menu);
    ~TrayIcon() override;
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Shows `image` (a frame); where it is null, `icon` (the emoji, drawn at the tray's size).
    void setLook(const QImage& image, const QIcon& icon);
    // Turns through `frames` on its own, one every `interval` from frames[first] (X11TrayIcon::play); false
    // where the icon cannot, and then each frame is to be shown with setLook().
    bool play(const QList<QImage>& frames, int first, std::chrono::milliseconds interval);
    bool hasLook() const;
    void setToolTip(const QString& text);
    void show();
    // Where the icon is on the screen; empty where the tray does not say.
    QRect geometry() const;
    // The X server keeps and draws the pictures.
    bool drawnByServer() const { return x11_ != nullptr; }

    // The size the emoji is drawn at for the server's icon; a tray icon is about this size.
    static constexpr int kEmojiSide = 22;

signals:
    // A plain click on the icon (not the context menu).
    void triggered();
    // The icon went into a tray (one that started after the program, or a new one after the last went).
    void docked();

private:
    QMenu* menu_;
    std::unique_ptr<QSystemTrayIcon> qt_;
    std::unique_ptr<X11TrayIcon> x11_;
};

}  // namespace orvik
