#pragma once

#include "core/SettingKey.h"

// Every user setting the program stores, one entry each: key, type, default and range. Code and tests name
// the entry, never the key text. A new setting is one more line here.
namespace orvik::SettingKeys {

// --- Settings window ---------------------------------------------------------------------------------------
inline const SettingKey<bool> notifications{QStringLiteral("orvik.set.notifications"), true};
inline const SettingKey<bool> preciseEvents{QStringLiteral("orvik.set.preciseEvents"), true};
inline const SettingKey<bool> captureUsage{QStringLiteral("orvik.set.captureUsage"), false};
// Seconds between two usage captures; 0 or less (or absent) means every 60 s. No screen writes it; a value
// put in by hand waits at most a day.
inline const SettingKey<double> captureSeconds{QStringLiteral("orvik.set.captureSeconds"), 0,
                                               SettingRange::between(0, 86'400, /*ifNaN=*/0)};
inline const SettingKey<bool> fleet{QStringLiteral("orvik.set.fleet"), false};
inline const SettingKey<bool> voice{QStringLiteral("orvik.set.voice"), true};
inline const SettingKey<bool> desktopPet{QStringLiteral("orvik.set.desktopPet"), true};
// The proactive-line gate: nothing in the program writes these two; their floors guard values put in by hand.
inline const SettingKey<double> proactiveMinInterval{QStringLiteral("orvik.set.proactiveMinInterval"), 45,
                                                     SettingRange::atLeast(5)};
inline const SettingKey<double> proactiveDedupWindow{QStringLiteral("orvik.set.proactiveDedupWindow"), 180,
                                                     SettingRange::atLeast(30)};
// Seconds a speech bubble stays.
inline const SettingKey<double> bubbleDwell{QStringLiteral("orvik.set.bubbleDwell"), 6,
                                            SettingRange::between(2, 20, /*ifNaN=*/20)};
inline const SettingKey<double> fontScale{QStringLiteral("orvik.set.fontScale"), 1.0,
                                          SettingRange::between(0.85, 1.4)};
inline const SettingKey<double> petOpacity{QStringLiteral("orvik.set.petOpacity"), 1.0,
                                           SettingRange::between(0.3, 1.0)};
inline const SettingKey<QString> behaviorMode{QStringLiteral("orvik.set.behaviorMode"),
                                              QStringLiteral("natural")};
inline const SettingKey<QString> appearance{QStringLiteral("orvik.set.appearance"), QStringLiteral("dark")};
inline const SettingKey<QString> themeColor{QStringLiteral("orvik.set.themeColor"), QStringLiteral("teal")};
// The permission guard switch of the panel: what the user last chose, not what the agent's settings hold.
inline const SettingKey<bool> act{QStringLiteral("orvik.set.act"), false};

// --- Desktop pet -------------------------------------------------------------------------------------------
inline const SettingKey<double> petScale{QStringLiteral("orvik.pet.scale"), 1.4,
                                         SettingRange::between(0.8, 2.4, /*ifNaN=*/1.4)};

// --- Usage calibration: the current 5-hour and weekly slots, their peaks and the peaks of past slots -------
inline const SettingKey<double> usageBlockBucket{QStringLiteral("orvik.usage.curBlockBucket")};
inline const SettingKey<double> usageBlockPeak{QStringLiteral("orvik.usage.curBlockPeak")};
inline const SettingKey<QString> usageBlockPeaks{QStringLiteral("orvik.usage.blockPeaks")};
inline const SettingKey<double> usageWeekBucket{QStringLiteral("orvik.usage.curWeekBucket")};
inline const SettingKey<double> usageWeekPeak{QStringLiteral("orvik.usage.curWeekPeak")};
inline const SettingKey<QString> usageWeekPeaks{QStringLiteral("orvik.usage.weekPeaks")};

// --- Own chat model ----------------------------------------------------------------------------------------
inline const SettingKey<QString> llmProvider{QStringLiteral("orvik.llm.provider")};
// Single model and address of older builds, moved to the provider's own keys once.
inline const SettingKey<QString> llmLegacyModel{QStringLiteral("orvik.llm.model")};
inline const SettingKey<QString> llmLegacyBaseURL{QStringLiteral("orvik.llm.baseURL")};
// The model and address chosen for one provider (its raw name).
inline SettingKey<QString> llmModel(const QString& provider) {
    return {QStringLiteral("orvik.llm.%1.model").arg(provider)};
}
inline SettingKey<QString> llmBaseURL(const QString& provider) {
    return {QStringLiteral("orvik.llm.%1.baseURL").arg(provider)};
}

// --- Speech service ----------------------------------------------------------------------------------------
inline const SettingKey<QString> doubaoResourceID{QStringLiteral("orvik.voice.doubao.resourceID")};
inline const SettingKey<QString> doubaoSpeaker{QStringLiteral("orvik.voice.doubao.speaker")};
// Characters synthesized on one local day ("yyyy-MM-dd") by one speech back-end (its raw name).
inline SettingKey<double> voiceUsage(const QString& day, const QString& provider) {
    return {QStringLiteral("orvik.voice.usage.%1.%2").arg(day, provider)};
}

// --- Service addresses: scheme, host and port, every path appended. ServiceAddress reads them, each under
// its environment override ----------------------------------------------------------------------------------
// DashScope: speech, enrolment, chat and generation (override ORVIK_DASHSCOPE_URL; the speech socket goes to
// ORVIK_DASHSCOPE_WS_URL, else to this address as wss).
inline const SettingKey<QString> dashscopeURL{QStringLiteral("orvik.service.dashscopeURL"),
                                              QStringLiteral("https://dashscope.aliyuncs.com")};
// Doubao speech (override ORVIK_DOUBAO_URL).
inline const SettingKey<QString> doubaoURL{QStringLiteral("orvik.service.doubaoURL"),
                                           QStringLiteral("https://openspeech.bytedance.com")};

// --- Updates -----------------------------------------------------------------------------------------------
inline const SettingKey<double> updateIgnoredBuild{QStringLiteral("orvik.appUpdate.ignoredBuild"), 0};
inline const SettingKey<QString> updateChannel{QStringLiteral("orvik.appUpdate.channel")};

// --- Cloud -------------------------------------------------------------------------------------------------
// The last remote configuration that decoded, as the bytes received.
inline const SettingKey<QByteArray> bootstrapCache{QStringLiteral("orvikpal.bootstrap.cache.v1")};

// --- Personas ----------------------------------------------------------------------------------------------
// The user's own personas: a JSON array as data.
inline const SettingKey<QByteArray> customPersonas{QStringLiteral("orvik.persona.customs")};
// The single persona of older builds (a JSON object as data), read for migration only.
inline const SettingKey<QByteArray> legacyCustomPersona{QStringLiteral("orvik.persona.custom")};
inline const SettingKey<QString> selectedPersona{QStringLiteral("orvik.persona.selectedId"),
                                                 QStringLiteral("orvik")};

// --- Care and needs ----------------------------------------------------------------------------------------
inline const SettingKey<double> carePetCount{QStringLiteral("orvik.care.petCount")};
inline const SettingKey<double> careFeedCount{QStringLiteral("orvik.care.feedCount")};
inline const SettingKey<double> careChatCount{QStringLiteral("orvik.care.chatCount")};
// Seconds since 1970 of the last care; 0 or absent: never.
inline const SettingKey<double> careLastAt{QStringLiteral("orvik.care.lastAt")};
// The needs at the last care: JSON Needs as data.
inline const SettingKey<QByteArray> careNeedsAtCare{QStringLiteral("orvik.care.needsAtCare")};
// Set once the milestone of `total` interactions has been announced.
inline SettingKey<bool> careMilestone(qint64 total) {
    return {QStringLiteral("orvik.care.milestone.") + QString::number(total)};
}
// Tasks done on the local date `doneDate`.
inline const SettingKey<double> doneCount{QStringLiteral("orvik.done.count")};
inline const SettingKey<QString> doneDate{QStringLiteral("orvik.done.date")};

// --- Growth (wiped once; older builds kept experience here) ------------------------------------------------
inline const SettingKey<bool> growthWiped{QStringLiteral("orvik.growth.wiped.v2")};
inline const SettingKey<double> growthXp{QStringLiteral("orvik.growth.xp")};
inline const SettingKey<double> growthStreak{QStringLiteral("orvik.growth.streak")};
inline const SettingKey<QString> growthLastActiveDay{QStringLiteral("orvik.growth.lastActiveDay")};

}  // namespace orvik::SettingKeys
