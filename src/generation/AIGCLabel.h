#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

namespace orvik {

// The implicit label that says a baked sprite frame is AI-generated and synthesised content, with its
// provider, content number and generation time.
namespace AIGCLabel {

inline constexpr const char* kProvider = "星河纸鸢科技有限公司";
inline constexpr const char* kAppId = "ai.orviklabs.orvikbay";
inline constexpr const char* kSoftware = "OrvikPal";

// The label text alone; the time in UTC to whole seconds ("2025-03-01T08:15:30Z").
QString text(const QString& contentNumber, const QDateTime& generatedAt);
// The property set for PngWriter: alpha kept, the label in the PNG text entries and in the TIFF tags.
QVariantMap pngProperties(const QString& contentNumber, const QDateTime& generatedAt);

}  // namespace AIGCLabel
}  // namespace orvik
