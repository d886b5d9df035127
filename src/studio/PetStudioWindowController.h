#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "studio/PetStudioSession.h"

class QWidget;

namespace orvik {

class PetStore;

// The single pet-studio window and its session, owned by the application object. The two ways in (a new pet
// from the persona bar, editing the selected pet from the profile card) bind the store and reset the session
// before the window shows. The studio's own view is not part of this build: the window says that it comes
// later.
class PetStudioWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 640;
    static constexpr int kMinWidth = 420;
    static constexpr int kMinHeight = 480;
    static inline const QString kCreateTitle = QStringLiteral("新建桌面宠物");
    static inline const QString kEditTitle = QStringLiteral("对话改人设");
    static inline const QString kComingLater =
        QStringLiteral("宠物工作室还在路上：以后在这里用一张图和几句话造一只新宠物，或者用聊天改它的人设。");

    explicit PetStudioWindowController(QObject* parent = nullptr);
    ~PetStudioWindowController() override;

    PetStudioSession& session() { return session_; }
    PetStore* store() const;

    // Gives the controller and its session the store, weakly.
    void bind(PetStore& store);
    // Edits the pet with that id, or the selected pet without one: the session takes its name, character and
    // profile, and the window shows titled "对话改人设".
    void showEdit(PetStore& store, const std::optional<QString>& personaId);
    // Shows the window with that title, built when there is none, else retitled and brought to the front.
    void present(const QString& title);
    // The window while it is open; null once it was closed.
    QWidget* window() const;

private:
    PetStudioSession session_;
    QPointer<PetStore> store_;
    std::unique_ptr<QWidget> window_;
};

}  // namespace orvik
