/*
 * Builds the appearance rows and ties each control to its stored value in both directions. A
 * user's change is written at once; changes of the watched settings or of the pet opacity call
 * refresh, which reads the values again and updates the controls. Slider rows carry their own read
 * and format functions, so refresh treats them alike whether the value lives in a setting or in
 * the store. A change of display mode is also announced by a signal, after the write.
 */
#include "settings/AppearanceSettingsView.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <cmath>

#include "core/OrvikTheme.h"
#include "core/SettingKeys.h"
#include "platform/UserDefaults.h"
#include "settings/ContinuousSlider.h"
#include "settings/ThemeChip.h"
#include "settings/ToneLabel.h"
#include "store/PetStore.h"
#include "ui/PanelStyle.h"

namespace orvik {

namespace {

constexpr double kValueWidth = 44;  // at the base font size

// What the binding of a setting shows: the stored value of the setting's own type, else its default;
// nothing is clamped on reading.
double storedOrDefault(const SettingKey<double>& key) {
    return key.stored().value_or(key.fallback);
}

QString storedOrDefault(const SettingKey<QString>& key) {
    return key.stored().value_or(key.fallback);
}

// Infinity and NaN have no integer value, so they become a dash before the conversion to qint64.
// The fraction is cut off, not rounded: 85.7 with "%" gives "85%".
QString truncated(double value, const char* unit) {
    if (!std::isfinite(value)) {
        return QStringLiteral("—");
    }
    return QString::number(qint64(std::trunc(value))) + QLatin1String(unit);
}

}  // namespace

AppearanceSettingsView::AppearanceSettingsView(PetStore& store, const QString& header, QWidget* parent)
    : FormSection(header, {}, parent), store_(&store) {
    setObjectName(QStringLiteral("appearanceSettings"));
    mode_ = new QComboBox;
    mode_->setObjectName(QStringLiteral("appearanceMode"));
    PanelStyle::setScaledFont(*mode_, PanelStyle::TextStyle::body);
    // Must stay in the order of modes(), which is indexed by the picker's position: 2 is "深色" here
    // and "dark" there.
    mode_->addItems({QStringLiteral("跟随系统"), QStringLiteral("浅色"), QStringLiteral("深色")});
    addLabeledRow(QStringLiteral("外观"), mode_);

    sliderRow(
        QStringLiteral("字体"), [] { return storedOrDefault(SettingKeys::fontScale); },
        [](double v) { SettingKeys::fontScale.write(v); }, 0.85, 1.4, &AppearanceSettingsView::percentText);
    // The opacity is read from the companion state and written through the store; with the store
    // gone the row shows 1.0 and a move writes nothing.
    sliderRow(
        QStringLiteral("桌宠透明"),
        [this] { return store_ != nullptr ? store_->companion().petOpacity() : 1.0; },
        [this](double v) {
            if (store_ != nullptr) {
                store_->setPetOpacity(v);
            }
        },
        0.3, 1.0, &AppearanceSettingsView::percentText);
    sliderRow(
        QStringLiteral("气泡停留"), [] { return storedOrDefault(SettingKeys::bubbleDwell); },
        [](double v) { SettingKeys::bubbleDwell.write(v); }, 2, 20, &AppearanceSettingsView::secondsText);
    addLabeledRow(QStringLiteral("主题色"), themeChips());

    connect(mode_, &QComboBox::activated, this, &AppearanceSettingsView::pickMode);
    // Keys not shown on this page are ignored. The opacity is not among the watched keys and has
    // its own signal below.
    connect(&UserDefaults::shared(), &UserDefaults::changed, this, [this](const QString& key) {
        for (const QString& shown : {SettingKeys::appearance.name, SettingKeys::fontScale.name,
                                     SettingKeys::bubbleDwell.name, SettingKeys::themeColor.name}) {
            if (key == shown) {
                refresh();
                return;
            }
        }
    });
    connect(&store.companion(), &CompanionState::petOpacityChanged, this, &AppearanceSettingsView::refresh);
    refresh();
}

const QStringList& AppearanceSettingsView::modes() {
    static const QStringList values{QStringLiteral("auto"), QStringLiteral("light"), QStringLiteral("dark")};
    return values;
}

QString AppearanceSettingsView::percentText(double value) {
    return truncated(value * 100, "%");
}

QString AppearanceSettingsView::secondsText(double value) {
    return truncated(value, "s");
}

void AppearanceSettingsView::sliderRow(const QString& label, std::function<double()> value,
                                       std::function<void(double)> write, double min, double max,
                                       std::function<QString(double)> format) {
    auto* content = new QWidget;
    auto* line = new QHBoxLayout(content);
    line->setContentsMargins(0, 0, 0, 0);
    SliderRow row{new ContinuousSlider(min, max, content),
                  new ToneLabel({}, PanelStyle::TextStyle::body, ToneLabel::Tone::secondary, content),
                  std::move(value), std::move(format)};
    row.slider->setObjectName(label);
    row.slider->setMinimumWidth(160);
    row.text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(row.slider, 1);
    line->addWidget(row.text);
    addLabeledRow(label, content);
    // The handler captures the label pointer and a copy of the formatter, not the row: row is a
    // local that is moved into the list below, so a reference to it would dangle.
    QLabel* text = row.text;
    const auto shown = row.format;
    connect(row.slider, &ContinuousSlider::moved, this, [write = std::move(write), text, shown](double v) {
        write(v);
        text->setText(shown(v));
    });
    sliders_.append(std::move(row));
}

QWidget* AppearanceSettingsView::themeChips() {
    auto* strip = new QWidget;
    auto* line = new QHBoxLayout(strip);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    for (const OrvikTheme::Preset& preset : OrvikTheme::presets()) {
        auto* chip = new ThemeChip(preset, strip);
        line->addWidget(chip, 0, Qt::AlignVCenter);
        chips_.append(chip);
        // Copied for the handler, since a click comes after the loop's preset reference is gone.
        const QString id = preset.id;
        connect(chip, &QAbstractButton::clicked, this, [this, id] {
            SettingKeys::themeColor.write(id);
            refresh();
        });
    }
    return strip;
}

// Connected to activated, which Qt emits only for a user's choice, so refresh setting the index
// does not come back here as a write.
void AppearanceSettingsView::pickMode(int index) {
    if (index < 0 || index >= modes().size()) {
        return;
    }
    const QString& mode = modes()[index];
    // Choosing the mode already shown neither writes nor emits. With nothing stored the comparison
    // is with the default, so picking the default leaves the setting unstored.
    if (mode == storedOrDefault(SettingKeys::appearance)) {
        return;
    }
    SettingKeys::appearance.write(mode);
    emit appearanceChanged();
}

void AppearanceSettingsView::refresh() {
    // A stored value outside modes() gives -1, which leaves the picker with no selection.
    mode_->setCurrentIndex(int(modes().indexOf(storedOrDefault(SettingKeys::appearance))));
    for (const SliderRow& row : sliders_) {
        // Under the user's hand the knob already is where the value is.
        const double value = row.value();
        if (!row.slider->isSliderDown()) {
            row.slider->setRealValue(value);
        }
        row.text->setText(row.format(value));
        // The frame grows with the text's font, so "140%" reads whole at the largest scale.
        row.text->setFixedWidth(int(std::lround(PanelStyle::scaled(kValueWidth))));
    }
    const QString theme = storedOrDefault(SettingKeys::themeColor);
    // A stored colour that matches no preset id leaves each chip unchosen.
    for (ThemeChip* chip : chips_) {
        chip->setChosen(chip->preset().id == theme);
    }
}

}  // namespace orvik
