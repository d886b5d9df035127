#include "app/TrayHostCheck.h"

#include <utility>

#include "platform/Clock.h"

namespace orvik {

TrayHostCheck::TrayHostCheck(Ask ask) : ask_(std::move(ask)) {}

bool TrayHostCheck::available() {
    const qint64 now = Clock::shared().nowMs();
    // A clock set back counts as stale too.
    if (!askedAtMs_ || now < *askedAtMs_ || now - *askedAtMs_ >= kFresh.count()) {
        available_ = ask_ && ask_();
        askedAtMs_ = now;
    }
    return available_;
}

}  // namespace orvik
