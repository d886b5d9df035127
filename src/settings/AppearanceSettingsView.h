#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>
#include <functional>

#include "settings/FormSection.h"

class QComboBox;
class QLabel;

namespace orvik {

class ContinuousSlider;
class PetStore;
class ThemeChip;

// The look page's rows: light or dark, the font scale, the desktop pet's opacity, how long a speech bubble
// stays and the theme colour. Every change is written at once: four settings directly, the opacity through
// the store. The rows show what is stored (not the environment's overrides), unclamped, and follow the
// settings when they change elsewhere. Main thread only.
class AppearanceSettingsView : public FormSection {
    Q_OBJECT
public:
    AppearanceSettingsView(PetStore& store, const QString& header, QWidget* parent = nullptr);

    // The stored values of the mode picker, in its order: "auto", "light", "dark".
    static const QStringList& modes();
    // The value times 100 and "%", and the value and "s", each truncated toward zero.
    static QString percentText(double value);
    static QString secondsText(double value);

signals:
    // The user chose another display mode; the setting holds it already.
    void appearanceChanged();

private:
    struct SliderRow {
        ContinuousSlider* slider = nullptr;
        QLabel* text = nullptr;
        std::function<double()> value;
        std::function<QString(double)> format;
    };

    void sliderRow(const QString& label, std::function<double()> value, std::function<void(double)> write,
                   double min, double max, std::function<QString(double)> format);
    QWidget* themeChips();
    void pickMode(int index);
    void refresh();

    QPointer<PetStore> store_;
    QComboBox* mode_ = nullptr;
    QList<SliderRow> sliders_;
    QList<ThemeChip*> chips_;
};

}  // namespace orvik
