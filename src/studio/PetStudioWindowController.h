#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "platform/Appearance.h"
#include "studio/PetStudioSession.h"

namespace orvik {

class AuthSession;
class PetStore;
class PetStudioRootView;

// What the studio works with that the application object owns; each outlives the controller.
struct PetStudioLinks {
    // The account session the guide's access check and token refresh use; none in runs without one.
    AuthSession* auth = nullptr;
    // The appearance the user chose; none follows the desktop. Read when a window is built.
    std::function<std::optional<Appearance>()> appearance = {};
};

// The single pet-studio window and its session, owned by the application object. The two ways in (a new pet
// from the persona bar, editing a pet from the profile card) bind the store and reset the session before the
// window shows; an open window is retitled and brought to the front, otherwise a new one is built around the
// same session. Closing the window while the creation job waits for the verdict on its styled image abandons
// the job. Main thread only.
class PetStudioWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 640;
    static constexpr int kMinWidth = 420;
    static constexpr int kMinHeight = 480;
    static inline const QString kCreateTitle = QStringLiteral("新建桌面宠物");
    static inline const QString kEditTitle = QStringLiteral("对话改人设");

    explicit PetStudioWindowController(PetStudioLinks links = {}, QObject* parent = nullptr);
    ~PetStudioWindowController() override;

    PetStudioSession& session() { return session_; }
    PetStore* store() const;

    // Gives the controller and its session the store, weakly.
    void bind(PetStore& store);
    // A new pet: binds the store, resets the session for creating and shows the window titled "新建桌面宠物".
    void showCreate(PetStore& store);
    // Edits the pet with that id, or the selected pet without one: the session takes its name, character and
    // profile, and the window shows titled "对话改人设".
    void showEdit(PetStore& store, const std::optional<QString>& personaId);
    // Shows the window with that title: the open one retitled and brought to the front, else a new one. A
    // minimised window counts as not open; it is replaced (and deleted without answering anything).
    void present(const QString& title);
    // The window while it is open; null once it was closed.
    PetStudioRootView* window() const;

private:
    void windowClosing(PetStudioRootView* closing);

    PetStudioLinks links_;
    PetStudioSession session_;
    QPointer<PetStore> store_;
    QPointer<PetStudioRootView> window_;
};

}  // namespace orvik
