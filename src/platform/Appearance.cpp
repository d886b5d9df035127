#include "platform/Appearance.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include "platform/DesktopColorScheme.h"

namespace orvik::AppearancePalette {

namespace {

// Whether the application follows the desktop ("auto"), and the link to the preference it follows.
bool followsDesktop = false;
QMetaObject::Connection desktopLink;

// "auto": the desktop's stated preference, else the platform's palette. An empty palette resolves entirely
// against the platform's, and Qt keeps resolving it when the platform's theme changes.
QPalette autoPalette() {
    if (const auto preferred = DesktopColorScheme::shared().preference()) {
        return *preferred == Appearance::dark ? dark() : light();
    }
    return QPalette();
}

}  // namespace

QPalette light() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0xf5, 0xf5, 0xf7));
    p.setColor(QPalette::WindowText, QColor(0x1d, 0x1d, 0x1f));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xee, 0xee, 0xf0));
    p.setColor(QPalette::Text, QColor(0x1d, 0x1d, 0x1f));
    p.setColor(QPalette::Button, QColor(0xe8, 0xe8, 0xea));
    p.setColor(QPalette::ButtonText, QColor(0x1d, 0x1d, 0x1f));
    p.setColor(QPalette::ToolTipBase, Qt::white);
    p.setColor(QPalette::ToolTipText, QColor(0x1d, 0x1d, 0x1f));
    p.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
    p.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x0a, 0x84, 0xff));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0xa0, 0xa0, 0xa5));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0xa0, 0xa0, 0xa5));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xa0, 0xa0, 0xa5));
    p.setColor(QPalette::Disabled, QPalette::Light, p.color(QPalette::Base));  // see dark()
    return p;
}

QPalette dark() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x20));
    p.setColor(QPalette::WindowText, QColor(0xf2, 0xf2, 0xf7));
    p.setColor(QPalette::Base, QColor(0x2c, 0x2c, 0x2e));
    p.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x28));
    p.setColor(QPalette::Text, QColor(0xf2, 0xf2, 0xf7));
    p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3c));
    p.setColor(QPalette::ButtonText, QColor(0xf2, 0xf2, 0xf7));
    p.setColor(QPalette::ToolTipBase, QColor(0x2c, 0x2c, 0x2e));
    p.setColor(QPalette::ToolTipText, QColor(0xf2, 0xf2, 0xf7));
    p.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
    p.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x40, 0x9c, 0xff));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x63, 0x63, 0x66));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x63, 0x63, 0x66));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x63, 0x63, 0x66));
    // Fusion etches disabled text (the context menu's section titles) with the light colour one pixel off;
    // the background's own colour keeps that copy from showing as a doubled title.
    p.setColor(QPalette::Disabled, QPalette::Light, p.color(QPalette::Base));
    return p;
}

QPalette forAppearance(std::optional<Appearance> appearance) {
    if (!appearance) {
        return QPalette();
    }
    return *appearance == Appearance::dark ? dark() : light();
}

void apply(std::optional<Appearance> appearance) {
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }
    followsDesktop = !appearance.has_value();
    QObject::disconnect(desktopLink);
    desktopLink = QObject::connect(&DesktopColorScheme::shared(), &DesktopColorScheme::changed, qApp, [] {
        if (followsDesktop) {
            QApplication::setPalette(autoPalette());
        }
    });
    QApplication::setPalette(appearance ? forAppearance(appearance) : autoPalette());
}

}  // namespace orvik::AppearancePalette
