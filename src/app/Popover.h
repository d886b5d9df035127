#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

namespace orvik {

// The panel window that opens under the tray icon: frameless, sized by its content. Transient, it closes when
// the user clicks anywhere else, and that click also reaches what it was aimed at, but for a click on what
// the panel was opened from (the tray icon, or the pet where there is no tray), which only closes it.
// Otherwise it stays until toggled.
class Popover : public QWidget {
    Q_OBJECT
public:
    explicit Popover(QWidget* parent = nullptr);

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

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    using Placement = QPoint (*)(const QRect&, const QSize&, const QRect&);
    void showPlaced(const QRect& anchor, Placement place);

    QPointer<QWidget> content_;
    bool transient_ = true;
    QRect anchor_;  // what the panel was opened from, on screen; empty when it opened at the cursor
};

}  // namespace orvik
