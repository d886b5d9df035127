#pragma once

#include <QDateTime>
#include <QString>

#include "core/VoiceProvider.h"

namespace orvik {

// Characters sent to a cloud voice per local day and provider, in the user defaults
// (SettingKeys::voiceUsage), and the one-line usage text of the voice settings page. Old days are never
// removed. Main thread only.
namespace VoiceUsageStore {

// The local calendar day of `date` as "yyyy-MM-dd".
QString dayKey(const QDateTime& date);
// The defaults key of that day and provider.
QString key(VoiceProvider provider, const QDateTime& date);
// Adds the text's characters (grapheme clusters) to the day's count; nothing for the system voice or an
// empty text.
void record(VoiceProvider provider, const QString& text, const QDateTime& date);
// "今日 <name> 已成功合成 <n> 字<cost>；命中本地缓存的同一句不会重复消耗。", with Doubao's estimated cost in
// yuan; a fixed text for the system voice.
QString status(VoiceProvider provider, const QDateTime& date);

}  // namespace VoiceUsageStore
}  // namespace orvik
