#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <memory>

namespace orvik {

class X11PointerWatch;

// The panel window that opens under the tray icon: frameless, sized by its content. Transient, it closes when
// the user clicks anywhere else, in any program, or another program takes the keyboard, or on Escape; the
// click goes on to what it was aimed at, as the panel never holds the pointer. A click on what the panel was
// opened from (the tray icon, or the pet where there is no tray) only closes it: see closedByItsOpener().
// Otherwise it stays until toggled.
class Popover : public QWidget {
    Q_OBJECT
public:
    explicit Popover(QWidget* parent = nullptr);
    ~Popover() override;

    // Hosts `content` (the popover takes ownership) at the size it prefers.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    void setTransient(bool transient);
    bool isTransient() const { return transient_; }

    // Opens below `anchor` (the tray icon on screen), or at the cursor when the tray reports no geometry.
    void showRelativeTo(const QRect& anchor);
    // Opens beside `anchor` (the desktop pet's window, where there is no tray), or at the cursor without one.
    void showBeside(const QRect& anchor);

    // Where a window of `size` opens for `anchor` inside the screen's `available` area: centred under the
    // anchor, above it when there is no room below (a tray at the bottom), and always kept inside the area.
    static QPoint placement(const QRect& anchor, const QSize& size, const QRect& available);
    // Where a window of `size` opens beside `anchor`: to its left, else to its right when only there is room,
    // level with its bottom edge, and always kept inside the area.
    static QPoint besidePlacement(const QRect& anchor, const QSize& size, const QRect& available);

    // Whether the closed panel was closed by the click now under way on what it was opened from (or on a
    // tray that does not say where its icon is): the opener answers that same click a moment later, and must
    // not open the panel again. Answers true once per such click.
    bool closedByItsOpener();

    // How long after the release of that click the opener's answer may still come (a status-notifier host
    // sends it over the session bus).
    static constexpr int kOpenerAnswerMs = 400;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    using Placement = QPoint (*)(const QRect&, const QSize&, const QRect&);
    void showPlaced(const QRect& anchor, Placement place);
    void pressed(QPoint at, int button);
    void released();
    void watch(bool on);

    QPointer<QWidget> content_;
    bool transient_ = true;
    QRect anchor_;  // what the panel was opened from, on screen; empty when it opened at the cursor
    // Presses anywhere on the display, where the window system tells of them; those on our own windows come
    // through the event filter as well.
    std::unique_ptr<X11PointerWatch> pointer_;
    bool watching_ = false;
    // The click that closed the panel on its opener: held down, or released at `openerReleasedMs_`.
    bool openerHeld_ = false;
    qint64 openerReleasedMs_ = -1;
};

}  // namespace orvik
