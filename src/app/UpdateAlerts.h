#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

namespace orvik {

// One modal alert of the update check.
struct UpdateAlert {
    enum class Style { critical, informational, warning };
    Style style = Style::informational;
    QString title;
    QString message;      // may carry the feed's notes: shown as plain text
    QStringList buttons;  // in order; the first is the default

    bool operator==(const UpdateAlert&) const = default;
};

// What the update gate needs from the desktop: ask the user through a modal alert, and end the program. The
// app uses the widget form below; tests install a recorder.
class UpdatePrompter {
public:
    virtual ~UpdatePrompter() = default;
    // The index of the button the user pressed; -1 when the alert was closed otherwise.
    virtual QCoro::Task<int> ask(UpdateAlert alert) = 0;
    virtual void quitApplication() = 0;
};

// The alerts as application-modal message boxes, awaited without a nested event loop.
class UpdateAlerts final : public UpdatePrompter {
public:
    QCoro::Task<int> ask(UpdateAlert alert) override;
    void quitApplication() override;
};

}  // namespace orvik
