/*
 * Connects a typed setting entry to the store. The type T is settled at compile time: read() goes
 * through the lenient Setting readers and supplies the default, while stored() asks the store
 * directly. Ranges are applied on reading, not on writing, so a stored number may lie outside its
 * range.
 */
#include "core/SettingKey.h"

#include <algorithm>
#include <cmath>

#include "core/Setting.h"
#include "platform/UserDefaults.h"

namespace orvik {

double SettingRange::apply(double value) const {
    // Needs its own test because comparisons with NaN are false, so the min and max below would
    // let it through unchanged.
    if (std::isnan(value)) {
        return ifNaN;
    }
    // With a range of 0.8 to 2.4, 3 gives 2.4 and 0.5 gives 0.8.
    return std::max(std::min(value, max), min);
}

template <typename T>
T SettingKey<T>::read() const {
    if constexpr (std::is_same_v<T, bool>) {
        return Setting::boolean(name, fallback);
    } else if constexpr (std::is_same_v<T, double>) {
        // The default passes through the range too, not just a stored number.
        return bounded(Setting::dbl(name, fallback));
    } else if constexpr (std::is_same_v<T, QString>) {
        return Setting::str(name, fallback);
    } else {
        return UserDefaults::shared().data(name).value_or(fallback);
    }
}

template <typename T>
std::optional<T> SettingKey<T>::stored() const {
    const UserDefaults& defaults = UserDefaults::shared();
    if constexpr (std::is_same_v<T, bool>) {
        return defaults.boolean(name);
    } else if constexpr (std::is_same_v<T, double>) {
        return defaults.number(name);
    } else if constexpr (std::is_same_v<T, QString>) {
        return defaults.string(name);
    } else {
        return defaults.data(name);
    }
}

template <typename T>
std::optional<QString> SettingKey<T>::text() const requires std::same_as<T, QString> {
    return Setting::text(name);
}

template <typename T>
double SettingKey<T>::bounded(double value) const requires std::same_as<T, double> {
    return range ? range->apply(value) : value;
}

template <typename T>
void SettingKey<T>::write(const T& value) const {
    if constexpr (std::is_same_v<T, QByteArray>) {
        UserDefaults::shared().setData(name, value);
    } else {
        UserDefaults::shared().set(name, value);
    }
}

template <typename T>
void SettingKey<T>::remove() const {
    UserDefaults::shared().remove(name);
}

template <typename T>
bool SettingKey<T>::isSet() const {
    return UserDefaults::shared().contains(name);
}

// The member templates are defined in this source file, so each type used elsewhere must be
// instantiated here, matching the extern declarations in the header. Members whose requires clause
// a type does not meet are left out of its instantiation.
template struct SettingKey<bool>;
template struct SettingKey<double>;
template struct SettingKey<QString>;
template struct SettingKey<QByteArray>;

}  // namespace orvik
