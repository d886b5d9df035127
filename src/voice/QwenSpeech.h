#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <optional>

#include "core/Result.h"
#include "voice/SpeechAudio.h"

namespace orvik {

class HttpClient;

// Qwen TTS on DashScope: one request to the multimodal-generation endpoint of ServiceAddress::dashscope(),
// whose answer embeds the audio or names an address to fetch it from. The key goes only to DashScope, never
// to the audio address.
namespace QwenSpeech {

// `voice` is the profile's Qwen voice id; a non-blank `instruction` (trimmed) selects the instruct model.
// Transport failures and bodies that are not JSON write "[TTS] qwen failed: ..."; an answer without
// "output"."audio" gives NoAudio silently.
QCoro::Task<Result<SpeechAudio>> synth(HttpClient& http, QString text, QString voice, QString instruction,
                                       QString key);

// The address an answer's audio "url" is fetched from: "http://" becomes "https://" unless the host is this
// machine; then only https, or http to this machine, is fetched. None for any other scheme or text.
std::optional<QUrl> audioAddress(const QString& url);

}  // namespace QwenSpeech
}  // namespace orvik
