#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <concepts>
#include <limits>
#include <optional>

namespace orvik {

// The range a number setting is kept in: first at most `max`, then at least `min`. A stored NaN reads as
// `ifNaN`, which by default lets it pass unchanged.
struct SettingRange {
    double min = -std::numeric_limits<double>::infinity();
    double max = std::numeric_limits<double>::infinity();
    double ifNaN = std::numeric_limits<double>::quiet_NaN();

    // Kept between `min` and `max`; a NaN reads as `ifNaN`.
    static constexpr SettingRange between(double min, double max,
                                          double ifNaN = std::numeric_limits<double>::quiet_NaN()) {
        return SettingRange{min, max, ifNaN};
    }
    // Never below `min`; a NaN reads as `min`.
    static constexpr SettingRange atLeast(double min) {
        return SettingRange{min, std::numeric_limits<double>::infinity(), min};
    }

    double apply(double value) const;
};

// One user setting: its key in UserDefaults::shared(), its type, its default and (numbers only) its range.
// Every read and write of a setting goes through an entry of the table in SettingKeys.h, so the key text,
// the default and the range stand in one place. T is bool, double, QString or QByteArray (stored as data).
template <typename T>
struct SettingKey {
    QString name;
    T fallback{};
    std::optional<SettingRange> range{};

    // The value by the Setting reader of its type, the default when absent or of a type that does not read:
    // bool by Setting::boolean's rule (a yes/true text or a non-zero number is true), double by Setting::dbl
    // (a number written as text is not a number) and then kept in its range, QString by Setting::str (a
    // non-empty text, or a number as its text), QByteArray as stored data.
    T read() const;
    // The value only when it is stored with exactly this type; no default, no range.
    std::optional<T> stored() const;
    // Setting::text: none when absent, a text as it is, a number as its text, anything else empty.
    std::optional<QString> text() const requires std::same_as<T, QString>;
    // The value kept in the key's range (unchanged without one).
    double bounded(double value) const requires std::same_as<T, double>;

    // Stores the value. UserDefaults keeps it in memory even when its file cannot be saved and reports that
    // itself, so a write never fails towards the caller.
    void write(const T& value) const;
    void remove() const;
    bool isSet() const;
};

extern template struct SettingKey<bool>;
extern template struct SettingKey<double>;
extern template struct SettingKey<QString>;
extern template struct SettingKey<QByteArray>;

}  // namespace orvik
