#pragma once

#include <QString>
#include <string_view>

namespace orvik {

// US dollars per million tokens.
struct PriceRates {
    double input = 0;
    double output = 0;
    double cacheWrite = 0;

    bool operator==(const PriceRates&) const = default;
};

namespace Pricing {

// The price row of a model: the first of opus, sonnet, haiku, gpt-5, o3, gemini (in that order) that occurs
// in the lower-cased name; a model matching none is priced like sonnet (3 / 15 / 3.75).
PriceRates rates(const QString& model);
// The same for a UTF-8 name, without leaving the hot path.
PriceRates ratesUtf8(std::string_view model);

}  // namespace Pricing
}  // namespace orvik
