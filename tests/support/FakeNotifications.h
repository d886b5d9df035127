/*
 * Tests compare the recorded list with the title and body pairs they expect, and a flag sets the
 * availability that callers are told.
 */
#pragma once

#include <QList>
#include <QString>

#include "platform/DesktopNotifications.h"

namespace orvik::test {

// Records notifications instead of showing them; installs itself as the shared notifications for its
// lifetime.
class FakeNotifications final : public DesktopNotifications {
public:
    struct Posted {
        QString title;
        QString body;
        bool operator==(const Posted&) const = default;
    };

    explicit FakeNotifications(bool available = true) : available_(available) { setShared(this); }
    // Leaves no shared instance instead of restoring an earlier one, so lifetimes should not
    // overlap.
    ~FakeNotifications() override { setShared(nullptr); }
    FakeNotifications(const FakeNotifications&) = delete;
    FakeNotifications& operator=(const FakeNotifications&) = delete;

    bool isAvailable() override { return available_; }
    // Records and reports success even while unavailable; checking isAvailable() first is up to
    // the caller.
    bool post(const QString& title, const QString& body) override {
        posted.append({title, body});
        return true;
    }
    void setAvailable(bool available) { available_ = available; }

    QList<Posted> posted;

private:
    bool available_;
};

}  // namespace orvik::test
