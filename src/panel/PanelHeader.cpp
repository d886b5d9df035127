/*
 * Lays out the header row and keeps its picture and texts in step with the store. Signals for
 * mood, persona, connection and chat health lead to showTexts(), which reads everything afresh
 * from the store; a persona change also leads to showPicture(). That method settles on either a
 * live sprite or a vector avatar and puts the choice off while the header is hidden, until
 * showEvent() makes up for it. restyle() sets fonts, colours and the gear, and ends in showTexts()
 * because the caption's colour depends on the mood.
 */
#include "panel/PanelHeader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "companion/LocalBrain.h"
#include "core/OrvikTheme.h"
#include "panel/PersonaAvatar.h"
#include "pet/PetScene.h"
#include "platform/Env.h"
#include "platform/SymbolIcons.h"
#include "sprite/SpriteView.h"
#include "store/PetStore.h"

namespace orvik {

namespace {
constexpr int kGearSymbol = 14;
// Added on both sides of the symbol: a symbol of 14 makes a button of 30.
constexpr int kGearInset = 8;
}  // namespace

QString PanelHeader::moodLine(bool connected, const QString& mood) {
    const QString caption = LocalBrain::moodCaption(mood);
    return connected ? caption : QStringLiteral("离线 · ") + caption;
}

std::optional<QString> PanelHeader::healthLine(ChatHealth health) {
    // Relies on the order of the ChatHealth values: whatever sorts before serverOffline shows no
    // line. A new state's place in that enum therefore decides whether the user sees it.
    if (health < ChatHealth::serverOffline) {
        return std::nullopt;
    }
    return wording(health);
}

PanelHeader::PanelHeader(PetStore& store, std::shared_ptr<PetScene> popoverScene, QWidget* parent)
    : QWidget(parent), store_(&store), scene_(std::move(popoverScene)) {
    setObjectName(QStringLiteral("panelHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    pictureBox_ = new QWidget(this);
    pictureBox_->setFixedSize(kAvatarSize, kAvatarSize);
    auto* pictureLayout = new QVBoxLayout(pictureBox_);
    pictureLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(pictureBox_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    name_ = PanelStyle::plainLabel(this, QStringLiteral("petName"));
    mood_ = PanelStyle::plainLabel(this, QStringLiteral("moodCaption"));
    health_ = PanelStyle::plainLabel(this, QStringLiteral("chatHealth"));
    for (QLabel* label : {name_, mood_, health_}) {
        texts->addWidget(label);
    }
    row->addLayout(texts);
    row->addStretch(1);

    gear_ = new QToolButton(this);
    gear_->setObjectName(QStringLiteral("settingsGear"));
    gear_->setToolTip(QStringLiteral("打开独立设置窗口"));
    gear_->setAccessibleName(QStringLiteral("设置"));
    gear_->setCursor(Qt::PointingHandCursor);
    gear_->setFocusPolicy(Qt::TabFocus);
    row->addWidget(gear_, 0, Qt::AlignVCenter);
    connect(gear_, &QToolButton::clicked, this, &PanelHeader::settingsRequested);

    // The header is the context object of these connections, so they end with it and no slot runs
    // on a destroyed header.
    CompanionState& companion = store.companion();
    connect(&companion, &CompanionState::moodChanged, this, &PanelHeader::showTexts);
    // Only the vector avatar is told the mood here. It may be null, since the sprite takes its
    // place when the pet has frames to play.
    connect(&companion, &CompanionState::moodChanged, this, [this] {
        if (avatar_ != nullptr && store_ != nullptr) {
            avatar_->setMood(store_->companion().mood());
        }
    });
    connect(&companion, &CompanionState::personaChanged, this, &PanelHeader::showTexts);
    // The desktop pet loads the new pet's frames after the persona changed: look at them once it has.
    connect(&companion, &CompanionState::personaChanged, this,
            [this] { QTimer::singleShot(0, this, &PanelHeader::showPicture); });
    connect(&store.account(), &AccountState::connectedChanged, this, &PanelHeader::showTexts);
    connect(&store.chat(), &ChatState::chatHealthChanged, this, &PanelHeader::showTexts);

    // The header is not visible yet, so outside the render mode this only marks the picture as
    // due, and the first showEvent() chooses it.
    showPicture();
    showTexts();
    restyle();
}

PanelHeader::~PanelHeader() = default;

// Can be called at any time and as often as needed: each call compares what is shown with what the
// store and scene now offer. After a completed choice exactly one of avatar_ and sprite_ is set.
void PanelHeader::showPicture() {
    if (store_ == nullptr) {
        return;
    }
    const bool render = Env::isSet("ORVIK_RENDER");
    // The live picture reads and plays the pet's frames (every frame set of it), which a closed panel
    // has no use for: a header off screen chooses its picture when it is shown.
    if (!render && !isVisible()) {
        pictureDue_ = true;
        return;
    }
    pictureDue_ = false;
    const OrvikPersona& persona = store_->companion().persona();
    // A pet's frames may be of any size: they are read off this thread first, and the vector picture shows
    // until they are in.
    const bool read = !render && scene_ != nullptr && scene_->framesRead();
    // The flag keeps a second read from being requested while one is pending. The callback comes
    // back through this method from the top, so a header hidden in the meantime just marks its
    // picture as due, and a persona changed in the meantime is looked up anew.
    if (!render && scene_ != nullptr && !read && !readingFrames_) {
        readingFrames_ = true;
        scene_->readFrames(this, [this] {
            readingFrames_ = false;
            showPicture();
        });
    }
    // The render mode draws the pet as its vector picture, whatever frames it has.
    const bool live = read && scene_->hasFrames();
    if (live) {
        // Deleting a widget also takes it out of its layout. The pointer has to be cleared at
        // once, because the mood connection and avatar() go by it.
        delete avatar_;
        avatar_ = nullptr;
        // A new pet gets a new view of the scene.
        if (sprite_ == nullptr || spriteFor_ != persona.id) {
            delete sprite_;
            sprite_ = new SpriteView(pictureBox_);
            sprite_->setObjectName(QStringLiteral("headerSprite"));
            sprite_->setAllowsTransparency(true);
            sprite_->setFixedSize(kAvatarSize, kAvatarSize);
            sprite_->presentScene(scene_);
            sprite_->setPaused(false);
            pictureBox_->layout()->addWidget(sprite_);
            sprite_->show();  // made while the header may be on screen already
            spriteFor_ = persona.id;
        }
        return;
    }
    // Back to the vector picture, for a pet without frames or one whose frames are still being
    // read. With the sprite gone, the next live choice builds a new view even for the same
    // persona.
    delete sprite_;
    sprite_ = nullptr;
    spriteFor_.clear();
    if (avatar_ == nullptr) {
        avatar_ = new PersonaAvatar(pictureBox_);
        avatar_->setObjectName(QStringLiteral("headerAvatar"));
        // The scale maps the design width of 130 onto the box: 52 / 130 = 0.4, which makes the
        // design height of 120 come to 48 and fit as well.
        avatar_->setBox(QSize(kAvatarSize, kAvatarSize), double(kAvatarSize) / 130.0);
        pictureBox_->layout()->addWidget(avatar_);
        avatar_->show();
    }
    // Done for an existing avatar too, as the persona or its picture file may have changed since
    // it was made.
    avatar_->setPersona(persona);
    avatar_->setMood(store_->companion().mood());
}

void PanelHeader::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A widget already counts as visible inside its show event, so showPicture() gets past its
    // visibility check here.
    if (pictureDue_) {
        showPicture();
    }
}

void PanelHeader::showTexts() {
    if (store_ == nullptr) {
        return;
    }
    const QString mood = store_->companion().mood();
    name_->setText(store_->companion().persona().name);
    mood_->setText(moodLine(store_->account().connected(), mood));
    PanelStyle::setTextColor(mood_, PanelStyle::resolve(OrvikTheme::accent(mood), *this));
    const auto health = healthLine(store_->chat().chatHealth());
    // An empty label would still take up a row and its spacing; a hidden one is left out by the
    // layout, so the name and caption close up.
    health_->setText(health.value_or(QString()));
    health_->setVisible(health.has_value());
}

void PanelHeader::restyle() {
    name_->setFont(PanelStyle::font(15, QFont::DemiBold));
    PanelStyle::setTextColor(name_, PanelStyle::resolve(Color::foam(), *this));
    mood_->setFont(PanelStyle::font(11));
    health_->setFont(PanelStyle::font(10));
    PanelStyle::setTextColor(health_, PanelStyle::resolve(Color::krill(), *this, 0.9));

    const double symbol = PanelStyle::scaled(kGearSymbol);
    // Drawn for the current device pixel ratio and in a resolved colour, so the icon has to be
    // made again whenever either changes.
    gear_->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("gearshape"),
                                             PanelStyle::resolve(Color::foam(), *this, 0.75), symbol,
                                             devicePixelRatioF())));
    gear_->setIconSize(QSize(int(std::lround(symbol)), int(std::lround(symbol))));
    // The radius is half the side, which makes the background a circle: a symbol of 14 gives a
    // side of 30 and a radius of 15.
    const int side = int(std::lround(symbol)) + 2 * kGearInset;
    gear_->setFixedSize(side, side);
    gear_->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: %1px; background: %2; }")
                             .arg(side / 2)
                             .arg(PanelStyle::css(PanelStyle::resolve(Color::foam(), *this, 0.08))));
    showTexts();
}

}  // namespace orvik
