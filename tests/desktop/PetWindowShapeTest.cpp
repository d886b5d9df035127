#include <QWindow>

#include "DesktopFixture.h"
#include "desktop/DesktopPetView.h"
#include "desktop/PetInteractionView.h"
#include "desktop/PetWindowShape.h"
#include "platform/WindowShape.h"
#include "sprite/SpriteView.h"

using namespace orvik;

namespace {

// Stands in for the window system: says whether translucency is blended and keeps the last shapes asked for.
class RecordingShape final : public WindowShape {
public:
    explicit RecordingShape(bool blends) : blends_(blends) { setShared(this); }
    ~RecordingShape() override { setShared(nullptr); }
    bool blendsTranslucency(QWindow&) override { return blends_; }
    bool setShape(QWindow&, const std::optional<QRegion>& v, const QRegion& i) override {
        ++calls;
        visible = v;
        input = i;
        return accepts;
    }
    bool accepts = true;  // false: like a window system that cannot shape windows
    int calls = 0;
    std::optional<QRegion> visible;
    QRegion input;

private:
    bool blends_;
};

class PetShape : public test::DesktopFixture {
protected:
    // The pet's picture in the panel's coordinates.
    QRect spriteRect() const {
        const auto* view = pet().panel()->findChild<SpriteView*>();
        return QRect(view->mapTo(pet().panel(), QPoint(0, 0)), view->size());
    }
    // A point of the pet's body: the middle of the picture's lower half, where both built-in pets are drawn.
    QPoint onThePet() const { return spriteRect().center() + QPoint(0, spriteRect().height() / 8); }
    // Beside the pet at the same height, inside the panel.
    QPoint besideThePet() const { return QPoint(spriteRect().left() + 3, onThePet().y()); }
};

}  // namespace

TEST_F(PetShape, WithoutACompositorTheWindowIsCutToThePetAndItsBubble) {
    RecordingShape shape(/*blends=*/false);
    PetStore& s = showPet();
    ASSERT_GT(shape.calls, 0);
    ASSERT_TRUE(shape.visible.has_value()) << "nothing blends: the window must be cut";
    EXPECT_TRUE(shape.visible->contains(onThePet()));
    EXPECT_FALSE(shape.visible->contains(besideThePet()));
    EXPECT_FALSE(shape.visible->contains(QPoint(1, 1))) << "the panel's corner shows the desktop";
    EXPECT_TRUE(shape.input.contains(onThePet()));
    EXPECT_FALSE(shape.input.contains(besideThePet())) << "a click beside the pet goes to the desktop";

    // A line in the bubble: its card is drawn too, but takes no clicks.
    s.say(QStringLiteral("你好"));
    settle();
    const auto* bubble = pet().panel()->findChild<SpeechBubbleView*>();
    ASSERT_TRUE(bubble && bubble->isVisible());
    const QPoint card = bubble->mapTo(pet().panel(), bubble->rect().center());
    EXPECT_TRUE(shape.visible->contains(card));
    EXPECT_FALSE(shape.input.contains(card));
}

TEST_F(PetShape, WithACompositorOnlyTheInputFollowsThePet) {
    RecordingShape shape(/*blends=*/true);
    showPet();
    ASSERT_GT(shape.calls, 0);
    EXPECT_FALSE(shape.visible.has_value()) << "the whole window shows, blended";
    EXPECT_TRUE(shape.input.contains(onThePet()));
    EXPECT_FALSE(shape.input.contains(besideThePet()));

    // The shape follows the picture: a bigger pet takes clicks further out.
    const QRegion before = shape.input;
    store->setPetScale(2.0);
    settle();
    EXPECT_NE(shape.input, before);
    EXPECT_TRUE(shape.input.contains(onThePet()));
}

TEST_F(PetShape, WhereWindowsCannotBeShapedThePictureIsNotMeasuredAgain) {
    RecordingShape shape(/*blends=*/true);
    shape.accepts = false;
    showPet();
    EXPECT_EQ(shape.calls, 1);
    store->setPetScale(2.0);
    store->say(QStringLiteral("你好"));
    settle();
    EXPECT_EQ(shape.calls, 1);

    // Shown again: asked once more, as the session may have changed.
    pet().setVisible(false);
    settle();
    pet().show();
    settle();
    EXPECT_EQ(shape.calls, 2);
}
