#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace orvik {

// What a bench that makes widgets or reads the user's files sets before its QApplication: the offscreen
// platform, and a temporary HOME of its own that goes with it.
class OffscreenHome {
public:
    OffscreenHome() {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("HOME", dir_.path().toUtf8());
    }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

}  // namespace orvik
