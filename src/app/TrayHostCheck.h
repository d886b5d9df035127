#pragma once

#include <QtGlobal>
#include <chrono>
#include <functional>
#include <optional>

namespace orvik {

// Whether a tray host is there to show the icon. The icon asks on each of its nine ticks a second and the
// toolkit's answer is not free; a host comes or goes rarely, so the answer is kept for a while and asked
// again only after kFresh.
class TrayHostCheck {
public:
    using Ask = std::function<bool()>;

    static constexpr std::chrono::milliseconds kFresh{2000};

    explicit TrayHostCheck(Ask ask);

    // The kept answer while it is fresh, else the toolkit's, kept from now on.
    bool available();
    // The next call asks again (something may have changed the answer).
    void forget() { askedAtMs_.reset(); }

private:
    Ask ask_;
    std::optional<qint64> askedAtMs_;
    bool available_ = false;
};

}  // namespace orvik
