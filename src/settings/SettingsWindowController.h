#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

class QWidget;

namespace orvik {

class PetStore;

// The single settings window: the panel's gear opens it for the store, or brings it to the front when it is
// open. The application object owns the controller. The window takes the application's palette, which
// follows the chosen appearance. It holds no sections yet.
class SettingsWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 760;
    static constexpr int kHeight = 540;
    static constexpr int kMinWidth = 680;
    static constexpr int kMinHeight = 440;

    explicit SettingsWindowController(QObject* parent = nullptr);
    ~SettingsWindowController() override;

    // Brings the open window to the front; otherwise builds a new one for `store`, centred, and shows it.
    void show(PetStore& store);
    // The window while it is open; null once it was closed.
    QWidget* window() const;

private:
    QPointer<PetStore> store_;
    std::unique_ptr<QWidget> window_;
};

}  // namespace orvik
