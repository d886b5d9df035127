/*
 * Prices a model by lower-casing its name and searching a fixed table for a known key inside it.
 * Both entry points end in the same search, so they agree on a name; the UTF-8 one lowers ASCII
 * bytes itself and goes through QString only when it meets another byte.
 */
#include "monitor/Pricing.h"

#include <array>
#include <string>

namespace orvik::Pricing {

namespace {

struct Row {
    std::string_view key;
    PriceRates rates;
};

// Searched in order: where several keys occur in one name the earlier row wins.
constexpr std::array<Row, 6> kTable{{
    {"opus", {15.0, 75.0, 18.75}},
    {"sonnet", {3.0, 15.0, 3.75}},
    {"haiku", {0.8, 4.0, 1.0}},
    {"gpt-5", {1.25, 10.0, 1.5}},
    {"o3", {2.0, 8.0, 2.5}},
    {"gemini", {1.25, 5.0, 1.5}},
}};

constexpr PriceRates kUnknown{3.0, 15.0, 3.75};

// Expects a name already in lower case, because the keys are and find() heeds case: "Opus" passed
// unlowered would get kUnknown.
PriceRates lookupLowered(std::string_view lowered) {
    for (const Row& row : kTable) {
        if (lowered.find(row.key) != std::string_view::npos) {
            return row.rates;
        }
    }
    return kUnknown;
}

}  // namespace

PriceRates rates(const QString& model) {
    return lookupLowered(model.toLower().toStdString());
}

PriceRates ratesUtf8(std::string_view model) {
    std::string lowered(model);
    for (char& c : lowered) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            // Passes on the untouched `model`, not the partly lowered copy.
            return rates(
                QString::fromUtf8(model.data(), qsizetype(model.size())));  // rare: full Unicode lowering
        }
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return lookupLowered(lowered);
}

}  // namespace orvik::Pricing
