/*
 * Composes one Chinese sentence from the provider, app id, content number and generation time,
 * then nests it in a property map under PNG text keys and TIFF tag names, with both time values
 * formatted by the same helper so they agree.
 */
#include "generation/AIGCLabel.h"

#include "platform/PngWriter.h"

namespace orvik::AIGCLabel {

namespace {

QString timeText(const QDateTime& at) {
    // Converting to UTC first makes the ISO text end in Z; the fraction is cut, not rounded:
    // 16:15:30.900 at UTC+8 gives 08:15:30Z.
    const QDateTime utc = at.toUTC();
    return utc.addMSecs(-utc.time().msec()).toString(Qt::ISODate);
}

}  // namespace

QString text(const QString& contentNumber, const QDateTime& generatedAt) {
    // The content number goes in unchecked, so an empty one leaves its field blank.
    return QStringLiteral("AI生成合成内容；服务提供者：") + QString::fromUtf8(kProvider) +
           QStringLiteral("（") + QString::fromUtf8(kAppId) + QStringLiteral("）；内容编号：") +
           contentNumber + QStringLiteral("；生成时间：") + timeText(generatedAt);
}

QVariantMap pngProperties(const QString& contentNumber, const QDateTime& generatedAt) {
    const QString label = text(contentNumber, generatedAt);
    const QString provider = QString::fromUtf8(kProvider);
    const QString software = QString::fromUtf8(kSoftware);
    const QVariantMap png{
        {QStringLiteral("Description"), label},
        {QStringLiteral("Software"), software},
        {QStringLiteral("Author"), provider},
        {QStringLiteral("Copyright"), provider},
        {QStringLiteral("Creation Time"), timeText(generatedAt)},
    };
    // No entry here holds the time by itself; it is present only inside the label.
    const QVariantMap tiff{
        {QStringLiteral("ImageDescription"), label},
        {QStringLiteral("Artist"), provider},
        {QStringLiteral("Software"), software},
    };
    return {
        {QString::fromLatin1(PngWriter::kHasAlpha), true},
        {QString::fromLatin1(PngWriter::kPngGroup), png},
        {QString::fromLatin1(PngWriter::kTiffGroup), tiff},
    };
}

}  // namespace orvik::AIGCLabel
