#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace orvik {

// Hands addresses and files to the desktop: web pages to the default browser, downloaded files to the file
// manager. Main thread. Tests install a handler that records the calls instead.
namespace DesktopOpener {

struct Call {
    enum class Kind { open, reveal };
    Kind kind = Kind::open;
    QUrl url;  // reveal: the file's local address
};
using Handler = std::function<bool(const Call&)>;

// Opens the address with the desktop's handler for its scheme; false when the desktop refused.
bool openUrl(const QUrl& url);
// Shows the file selected in the file manager (org.freedesktop.FileManager1), or opens its folder when no
// file manager answers that call. False when the file does not exist.
bool revealFile(const QString& path);

// Every call goes to `handler` instead of the desktop while it is set; an empty handler restores the desktop.
void setHandler(Handler handler);

}  // namespace DesktopOpener
}  // namespace orvik
