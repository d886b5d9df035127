#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

namespace orvik {

class HttpClient;

// The developer check of voice cloning end to end: enrol the reference sample with the user's DashScope key,
// then speak a test line in the new voice and write the clip to a file. Every step reports one "[CLONE] "
// line.
namespace VoiceCloneCheck {

// `log` receives each line's text, without its "[CLONE] " tag. The clip is written to `outputPath` as it is,
// only when it is whole and decodes as audio. True when it was written; every failure has its line.
QCoro::Task<bool> run(HttpClient& http, QString samplePath, QString outputPath,
                      std::function<void(const QString& text)> log);

}  // namespace VoiceCloneCheck
}  // namespace orvik
