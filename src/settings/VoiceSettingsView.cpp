/*
 * Builds the voice page and keeps its controls in step with the store's working copy of the voice
 * profile. A control changes the profile through edit(), which hands the store a changed copy.
 * When the store signals voiceProfileChanged, profileChanged() handles a new provider and
 * refresh() writes the profile back into the controls. Menu choices and instruction edits are
 * saved at once, sliders on release, and a new provider from profileChanged(). refreshHealth()
 * ends each full refresh and also runs alone when the speech state changes.
 */
#include "settings/VoiceSettingsView.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/SettingKeys.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "settings/ContinuousSlider.h"
#include "settings/FieldBox.h"
#include "settings/GrowingTextEdit.h"
#include "settings/InkLabel.h"
#include "settings/SegmentedPicker.h"
#include "settings/SpeechKeyFields.h"
#include "settings/SymbolButton.h"
#include "settings/ToneLabel.h"
#include "settings/VoiceCloneRows.h"
#include "store/PetStore.h"
#include "ui/PanelStyle.h"
#include "ui/ToggleSwitch.h"
#include "voice/VoiceProfileStore.h"
#include "voice/VoiceUsageStore.h"

namespace orvik {

namespace {

constexpr int kSpacing = 6;
const QString kVoiceTitle = QStringLiteral("音色：");

QVBoxLayout* column(QWidget* owner, int spacing) {
    // Handing the owner to the layout installs it there, so the owner must not have a layout yet.
    auto* stack = new QVBoxLayout(owner);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    return stack;
}

// A menu in a borderless button whose title names the choice.
QToolButton* voiceMenu(const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    // The button has no action of its own, so a press anywhere on it opens the menu.
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    PanelStyle::setScaledFont(*button, 11);
    // setMenu() does not take ownership. The button as parent is what deletes the menu.
    button->setMenu(new QMenu(button));
    return button;
}

// Decides whether the health line is drawn in the failure colour. A kind not listed here counts as
// no failure, so a new failure kind has to be added.
bool isFailure(const VoiceHealth& health) {
    switch (health.kind()) {
        case VoiceHealth::Case::missingCredential:
        case VoiceHealth::Case::aiUnavailable:
        case VoiceHealth::Case::cloneFailed:
        case VoiceHealth::Case::playFailed:
        case VoiceHealth::Case::fallbackFailed:
            return true;
        default:
            return false;
    }
}

}  // namespace

// The order must match the labels given to the SegmentedPicker in the constructor, because the
// segment index is the only link between them: segment 1 reads 豆包 and selects doubao.
// pickProvider() maps index to provider, refresh() the other way.
const QList<VoiceProvider>& VoiceSettingsView::pickerProviders() {
    static const QList<VoiceProvider> providers{VoiceProvider::qwenTTS, VoiceProvider::doubao,
                                                VoiceProvider::cosyClone, VoiceProvider::system};
    return providers;
}

// shownProvider_ starts as the provider already in the profile, so opening the page does not count
// as a change of provider and neither resets the health nor saves.
VoiceSettingsView::VoiceSettingsView(PetStore& store, QWidget* parent)
    : QWidget(parent), store_(&store), shownProvider_(store.companion().voiceProfile().provider) {
    setObjectName(QStringLiteral("voiceSettings"));
    auto* stack = column(this, kSpacing);

    auto* switchRow = new QHBoxLayout;
    auto* switchTitle = new ToneLabel(QStringLiteral("启用语音"), PanelStyle::TextStyle::body,
                                      ToneLabel::Tone::primary, this);
    voiceOn_ = new ToggleSwitch(this);
    voiceOn_->setObjectName(QStringLiteral("voiceSwitch"));
    voiceOn_->setAccessibleName(switchTitle->text());
    switchRow->addWidget(switchTitle);
    switchRow->addStretch(1);
    switchRow->addWidget(voiceOn_);
    stack->addLayout(switchRow);

    rows_ = new QWidget(this);
    rows_->setObjectName(QStringLiteral("voiceRows"));
    auto* rows = column(rows_, kSpacing);
    picker_ = new SegmentedPicker(
        {QStringLiteral("通义"), QStringLiteral("豆包"), QStringLiteral("克隆"), QStringLiteral("系统")},
        rows_);
    picker_->setObjectName(QStringLiteral("providerPicker"));
    rows->addWidget(picker_);
    // This builder and the next create their widgets inside rows_, so rows_ must exist by now.
    // They also set the member pointers that the connections and refresh() use.
    rows->addWidget(instructionBlock());
    rows->addWidget(providerRows());
    previewButton_ = new SymbolButton(QStringLiteral("试听"), QStringLiteral("play.circle"), rows_);
    previewButton_->setObjectName(QStringLiteral("previewButton"));
    previewButton_->setWide(true);
    previewButton_->setTint(Ink::theme());
    rows->addWidget(previewButton_);
    health_ = new InkLabel({}, 10, Ink::theme(0.72), rows_);
    health_->setObjectName(QStringLiteral("voiceHealth"));
    health_->setWrapping();  // a fallback that failed too takes two lines
    rows->addWidget(health_);
    usage_ = new InkLabel({}, 10, Ink::foam(0.58), rows_);
    usage_->setObjectName(QStringLiteral("voiceUsage"));
    usage_->setWrapping();
    rows->addWidget(usage_);
    auto* caption =
        new InkLabel(QStringLiteral("试听可能产生少量用量；系统语音不消耗额度，听感会更机械一些。"), 10,
                     Ink::foam(0.5), rows_);
    caption->setWrapping();
    rows->addWidget(caption);
    stack->addWidget(rows_);

    // Filled once, after providerRows() has made the button. The system menu is different: it is
    // rebuilt when its voices arrive.
    fillQwenMenu();
    connect(voiceOn_, &ToggleSwitch::clicked, this, [this](bool on) {
        SettingKeys::voice.write(on);
        refresh();
    });
    // The signal reports any setting by its key. Only the voice switch matters here, and this is
    // how a change made elsewhere reaches the page.
    connect(&UserDefaults::shared(), &UserDefaults::changed, this, [this](const QString& key) {
        if (key == SettingKeys::voice.name) {
            refresh();
        }
    });
    connect(picker_, &SegmentedPicker::picked, this, &VoiceSettingsView::pickProvider);
    connect(previewButton_, &QPushButton::clicked, this, &VoiceSettingsView::preview);
    connect(&store.companion(), &CompanionState::voiceProfileChanged, this,
            &VoiceSettingsView::profileChanged);
    connect(&store.companion(), &CompanionState::voiceHealthChanged, this, &VoiceSettingsView::refreshHealth);
    // Must stay last, since refresh() uses the widgets and menus made above.
    refresh();
}

QWidget* VoiceSettingsView::instructionBlock() {
    auto* block = new QWidget(rows_);
    auto* stack = column(block, 4);
    stack->addWidget(new InkLabel(QStringLiteral("表达指令"), 10, Ink::foam(0.58), block));
    instruction_ = new GrowingTextEdit(2, 4);
    instruction_->setObjectName(QStringLiteral("styleInstruction"));
    instruction_->setPlaceholderText(QStringLiteral("例如：自然、轻松、不要播音腔"));
    PanelStyle::setScaledFont(*instruction_, 11);
    stack->addWidget(new FieldBox(instruction_, block));
    auto* hint = new InkLabel(QStringLiteral("描述你希望它说话的感觉，例如更活泼、更安静。"), 10,
                              Ink::foam(0.52), block);
    hint->setWrapping();
    stack->addWidget(hint);
    // Every edit is the new instruction and is saved at once.
    connect(instruction_, &QPlainTextEdit::textChanged, this, [this] {
        if (store_ == nullptr) {
            return;
        }
        const QString text = instruction_->toPlainText();
        // Text the profile already holds is not written again, so voice.json is saved only for a
        // real change.
        if (text == store_->companion().voiceProfile().styleInstruction) {
            return;
        }
        edit([&text](VoiceProfile& p) { p.styleInstruction = text; });
        store_->saveVoiceProfile();
    });
    return block;
}

// Builds the rows of every provider in one column. refresh() then shows those that fit: the Qwen
// menu for qwenTTS, the clone status and clone rows for cosyClone, the system menu and both
// sliders for system. The key fields choose for themselves in showFor().
QWidget* VoiceSettingsView::providerRows() {
    auto* area = new QWidget(rows_);
    auto* stack = column(area, kSpacing);
    keys_ = new SpeechKeyFields(area);
    stack->addWidget(keys_);
    qwenMenu_ = voiceMenu(QStringLiteral("qwenVoiceMenu"), area);
    stack->addWidget(qwenMenu_, 0, Qt::AlignHCenter);
    cloneStatus_ = new InkLabel({}, 11, Ink::theme(), area);
    cloneStatus_->setObjectName(QStringLiteral("cloneStatus"));
    cloneStatus_->setWrapping();
    stack->addWidget(cloneStatus_);
    cloneRows_ = new VoiceCloneRows(*store_, area);
    stack->addWidget(cloneRows_);
    systemMenu_ = voiceMenu(QStringLiteral("systemVoiceMenu"), area);
    stack->addWidget(systemMenu_, 0, Qt::AlignHCenter);
    // The system voice lists its voices in the background once asked: a list still empty when the page came
    // up is asked for again as the menu opens.
    connect(systemMenu_->menu(), &QMenu::aboutToShow, this, [this] {
        if (systemVoices_.isEmpty()) {
            systemVoices_ = VoiceProfileStore::chineseVoices();
            if (!systemVoices_.isEmpty()) {
                fillSystemMenu();
                refresh();  // the title names the chosen voice now
            }
        }
    });
    rateRow_ = slider(QStringLiteral("语速"), &VoiceProfile::rate, 0.4, 0.6, rate_);
    rateRow_->setObjectName(QStringLiteral("rateRow"));
    stack->addWidget(rateRow_);
    pitchRow_ = slider(QStringLiteral("音高"), &VoiceProfile::pitch, 0.7, 1.5, pitch_);
    pitchRow_->setObjectName(QStringLiteral("pitchRow"));
    stack->addWidget(pitchRow_);
    return area;
}

// The pointer to member tells the row which number to edit, so one builder serves both rate and
// pitch. The slider comes back through `made`, which lets refresh() set its knob later.
QWidget* VoiceSettingsView::slider(const QString& label, double VoiceProfile::*value, double min, double max,
                                   ContinuousSlider*& made) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* title = new InkLabel(label, 11, Ink::foam(0.7), row);
    title->setFixedWidth(32);
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    line->addWidget(title);
    made = new ContinuousSlider(min, max, row);
    made->setTint(Ink::theme());
    line->addWidget(made, 1);
    // Each step of a drag changes only the working copy, and the release saves once. Dragging the
    // rate from 0.45 to 0.55 may cause many edits but a single write of voice.json.
    connect(made, &ContinuousSlider::moved, this,
            [this, value](double v) { edit([value, v](VoiceProfile& p) { p.*value = v; }); });
    connect(made, &ContinuousSlider::released, this, &VoiceSettingsView::save);
    return row;
}

// Copies the whole profile, changes the copy and hands it back, so the fields that `change` leaves
// alone keep their values. `change` has run by the time this returns, which is why callers may
// capture locals by reference.
void VoiceSettingsView::edit(const std::function<void(VoiceProfile&)>& change) {
    if (store_ == nullptr) {
        return;
    }
    VoiceProfile profile = store_->companion().voiceProfile();
    change(profile);
    store_->editVoiceProfile(profile);
}

void VoiceSettingsView::save() {
    if (store_ != nullptr) {
        store_->saveVoiceProfile();
    }
}

void VoiceSettingsView::pickProvider(int segment) {
    // With four providers, segments 0 to 3 are accepted; -1 or 4 does nothing.
    if (segment < 0 || segment >= pickerProviders().size()) {
        return;
    }
    const VoiceProvider provider = pickerProviders()[segment];
    // Not saved here: profileChanged() saves once it sees that the provider differs from the one
    // shown.
    edit([provider](VoiceProfile& p) { p.provider = provider; });
}

void VoiceSettingsView::profileChanged() {
    if (store_ == nullptr) {
        return;
    }
    // Whoever changed the provider (the picker, a finished clone, another pet), the page starts the new
    // service from "语音待机" and keeps the choice.
    const VoiceProvider provider = store_->companion().voiceProfile().provider;
    if (provider != shownProvider_) {
        // Updated before the store is called, so a signal that leads back here finds the providers
        // equal and does not repeat the block. An edit of the rate, for instance, skips the block
        // and only refreshes.
        shownProvider_ = provider;
        store_->resetVoiceHealth();
        store_->saveVoiceProfile();
    }
    refresh();
}

void VoiceSettingsView::fillQwenMenu() {
    QMenu* menu = qwenMenu_->menu();
    for (const AIVoiceOption& option : AIVoices::all()) {
        // The action outlives this loop, so it keeps its own copy of the id.
        const QString id = option.id;
        menu->addAction(option.label, this, [this, id] {
            edit([&id](VoiceProfile& p) { p.aiVoice = id; });
            save();
        });
    }
}

void VoiceSettingsView::fillSystemMenu() {
    QMenu* menu = systemMenu_->menu();
    // Cleared first, because a second fill would otherwise list the voices twice.
    menu->clear();
    // Each action stores a copy of this closure, as the local one ends with the function. No id
    // stands for the system default.
    const auto choose = [this](std::optional<QString> voiceId) {
        edit([&voiceId](VoiceProfile& p) { p.voiceId = voiceId; });
        save();
    };
    menu->addAction(QStringLiteral("系统默认"), this, [choose] { choose(std::nullopt); });
    for (const SystemVoiceInfo& voice : systemVoices_) {
        const QString id = voice.id;
        menu->addAction(voice.name, this, [choose, id] { choose(id); });
    }
}

void VoiceSettingsView::preview() {
    if (store_ == nullptr) {
        return;
    }
    store_->saveVoiceProfile();
    store_->previewVoice();
}

// Sets every control from the setting and the profile, whatever changed, so it can be called at
// any time. The rows are filled in even while the switch is off and hides them, so they are
// current when it is turned on.
void VoiceSettingsView::refresh() {
    if (store_ == nullptr) {
        return;
    }
    const bool on = SettingKeys::voice.read();
    voiceOn_->setChecked(on);
    rows_->setVisible(on);

    const VoiceProfile& profile = store_->companion().voiceProfile();
    const VoiceProvider provider = profile.provider;
    // A provider missing from pickerProviders() gives -1 here.
    picker_->setCurrent(int(pickerProviders().indexOf(provider)));
    // Replacing the text moves the cursor and clears the undo history, so text that already
    // matches is left alone while the user types.
    if (instruction_->toPlainText() != profile.styleInstruction) {
        // Keeps text that came from the profile from being handled as an edit by the user.
        const QSignalBlocker quiet(instruction_);
        instruction_->setPlainText(profile.styleInstruction);
    }

    keys_->showFor(provider);
    qwenMenu_->setVisible(provider == VoiceProvider::qwenTTS);
    qwenMenu_->setText(kVoiceTitle + AIVoices::label(profile.aiVoice));

    const bool cloned = provider == VoiceProvider::cosyClone;
    cloneStatus_->setVisible(cloned);
    cloneRows_->setVisible(cloned);
    // Both the label and the voice id are needed; with only one of them the page still asks for a
    // sample. The two branches share one label, so each sets text, size and ink.
    if (profile.clonedLabel && profile.clonedVoiceId) {
        cloneStatus_->setText(QStringLiteral("当前克隆音色：") + *profile.clonedLabel);
        PanelStyle::setScaledFont(*cloneStatus_, 11);
        cloneStatus_->setInk(Ink::theme());
    } else {
        cloneStatus_->setText(QStringLiteral("上传一段清晰人声（约 10–20 秒），即可变成那个声音。"));
        PanelStyle::setScaledFont(*cloneStatus_, 10);
        cloneStatus_->setInk(Ink::foam(0.6));
    }

    const bool system = provider == VoiceProvider::system;
    systemMenu_->setVisible(system);
    rateRow_->setVisible(system);
    pitchRow_->setVisible(system);
    if (system && on && systemVoices_.isEmpty()) {
        // Asked when the menu first comes on screen, not before; an empty answer is asked again next time.
        systemVoices_ = VoiceProfileStore::chineseVoices();
        fillSystemMenu();
    }
    // Under another provider the voices are not asked for, and the menu then gets just its default
    // entry.
    if (systemMenu_->menu()->isEmpty()) {
        fillSystemMenu();
    }
    // This title stands both when no voice is chosen and when the chosen id is not in the list,
    // for example while the list is still empty. The id in the profile is not touched.
    QString systemName = QStringLiteral("系统默认");
    for (const SystemVoiceInfo& voice : systemVoices_) {
        if (profile.voiceId && voice.id == *profile.voiceId) {
            systemName = voice.name;
            break;
        }
    }
    systemMenu_->setText(kVoiceTitle + systemName);
    // The knobs follow the working copy, except under the user's hand.
    if (!rate_->isSliderDown()) {
        rate_->setRealValue(profile.rate);
    }
    if (!pitch_->isSliderDown()) {
        pitch_->setRealValue(profile.pitch);
    }
    refreshHealth();
}

void VoiceSettingsView::refreshHealth() {
    if (store_ == nullptr) {
        return;
    }
    const VoiceHealth& health = store_->companion().voiceHealth();
    health_->setText(health.label());
    health_->setInk(isFailure(health) ? Ink::krill(0.9) : Ink::theme(0.72));
    // The time is read at each call, so the usage line moves on only when a refresh runs, not by
    // itself as time passes.
    usage_->setText(
        VoiceUsageStore::status(store_->companion().voiceProfile().provider, Clock::shared().now()));
}

}  // namespace orvik
