#pragma once

#include <QObject>
#include <QPointer>
#include <optional>

#include "settings/SettingsLinks.h"

namespace orvik {

class PetStore;
class SettingsRootView;

// The one settings window of the program. The application object owns the controller and the panel's gear
// asks it to show the window: an open window is brought to the front, otherwise a new one is built with a
// fresh view. Closing the window drops it. Main thread only.
class SettingsWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 760;
    static constexpr int kHeight = 540;
    static constexpr int kMinWidth = 680;
    static constexpr int kMinHeight = 440;

    explicit SettingsWindowController(SettingsLinks links, QObject* parent = nullptr);
    ~SettingsWindowController() override;

    // Opens the window for `store`, or brings the open one to the front. A minimised window counts as not
    // open: it is replaced by a new one.
    void show(PetStore& store);
    // Gives the open window the chosen appearance again (after the user changed it); nothing without a
    // window.
    void applyAppearance();

    // The window while it is open; null once it is closing.
    SettingsRootView* window() const;

signals:
    // The user chose another display mode in the window; the application applies it everywhere.
    void appearanceChanged();

private:
    std::optional<Appearance> appearance() const;

    SettingsLinks links_;
    QPointer<PetStore> store_;
    QPointer<SettingsRootView> window_;
};

}  // namespace orvik
