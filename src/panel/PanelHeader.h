#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "core/ChatHealth.h"
#include "ui/PanelStyle.h"

class QLabel;
class QToolButton;

namespace orvik {

class PersonaAvatar;
class PetScene;
class PetStore;
class SpriteView;

// The panel's header row: the pet's picture, its name, its mood caption, a line when the chat has a problem,
// and the gear that opens the settings window. The picture is the live scene that the desktop pet keeps for
// the panel when the pet has idle frames to play (never in the render mode), else the vector avatar.
class PanelHeader : public QWidget, public Restylable {
    Q_OBJECT
public:
    static constexpr int kAvatarSize = 52;

    // `popoverScene` is the desktop pet's scene for the panel; none where there is no desktop pet.
    PanelHeader(PetStore& store, std::shared_ptr<PetScene> popoverScene, QWidget* parent = nullptr);
    ~PanelHeader() override;

    // The caption under the name: "离线 · " before the mood's caption while the cloud is not reached.
    static QString moodLine(bool connected, const QString& mood);
    // The chat-health line: only for a problem (the cloud offline or later states).
    static std::optional<QString> healthLine(ChatHealth health);

    PersonaAvatar* avatar() const { return avatar_; }
    SpriteView* sprite() const { return sprite_; }
    QToolButton* gear() const { return gear_; }

    void restyle() override;

signals:
    void settingsRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showPicture();
    void showTexts();

    QPointer<PetStore> store_;
    std::shared_ptr<PetScene> scene_;
    QWidget* pictureBox_ = nullptr;
    PersonaAvatar* avatar_ = nullptr;
    SpriteView* sprite_ = nullptr;
    QString spriteFor_;
    // The picture was not chosen while the header was off screen: it is at its next showing.
    bool pictureDue_ = false;
    // The scene's frames are being read for the picture.
    bool readingFrames_ = false;
    QLabel* name_ = nullptr;
    QLabel* mood_ = nullptr;
    QLabel* health_ = nullptr;
    QToolButton* gear_ = nullptr;
};

}  // namespace orvik
