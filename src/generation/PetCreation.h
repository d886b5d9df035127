#pragma once

#include <QString>

namespace orvik {

// What the image-edit model is told when it redraws the user's photo into the pet's character image.
struct RestyleDecision {
    QString prompt;
    QString negativePrompt;
    bool operator==(const RestyleDecision&) const = default;
};

// The texts of a pet creation: the restyle prompt policy and the user texts for model-service failures. Pure
// functions, safe on any thread; the only outside value read is the backdrop phrase, at each call.
namespace PetCreation {

// The user's wishes (as typed; trimmed here) to the restyle prompt and negative prompt. The personality does
// not steer the picture; it is taken so that every caller hands over the same wishes.
RestyleDecision decideRestyle(const QString& style, const QString& personality, const QString& extra,
                              const QString& outfit);

// Whether the style asks to keep the photo as it is ("保持 原样", ...), spaces inside the words ignored.
bool prefersFeaturePreserve(const QString& style);

// The extra wishes, trimmed, with well-known characters and props that belong to others (any letter case)
// replaced by neutral descriptions, so the request does not ask for them by name.
QString sanitizeVisualExtra(const QString& extra);

// The negative prompt: every body part that no wish mentions, then the fixed list, joined with "、".
QString forbiddenParts(const QString& style, const QString& extra, const QString& outfit);

// Personality and extra notes, trimmed, joined with "，"; empty ones left out.
QString assembleSoul(const QString& personality, const QString& extra);

// A raw DashScope failure (an error body or a plain error text) as one sentence a user can act on.
QString humanizeDashScopeFailure(const QString& raw);

// The full failure message shown when a failure cannot be placed: advice, then the technical text to copy.
QString userFacingFailure(const QString& technical);

}  // namespace PetCreation
}  // namespace orvik
