#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <optional>

#include "support/FakeHttpServer.h"
#include "support/ScopedEnv.h"

namespace orvik::test {

// Doubao speech of Volcengine on a loopback FakeHttpServer; while it lives, ORVIK_DOUBAO_URL points at it.
//
//   POST /api/v3/tts/unidirectional/sse   server-sent events: one event with `audio` as base64 "data", then
//                                         a closing event without audio; or `v3Reply` as it is
//   POST /api/v1/tts                      {"code":3000,"data": base64 of `audio`}; or `v1Reply` as it is
class FakeDoubaoSpeech {
public:
    FakeDoubaoSpeech();
    FakeDoubaoSpeech(const FakeDoubaoSpeech&) = delete;
    FakeDoubaoSpeech& operator=(const FakeDoubaoSpeech&) = delete;

    FakeHttpServer& server() { return server_; }

    static constexpr const char* v3Path = "/api/v3/tts/unidirectional/sse";
    static constexpr const char* v1Path = "/api/v1/tts";

    // A v3 event payload (compact JSON) carrying `audio` as base64 under `key`, optionally nested in the
    // object `under`.
    static QByteArray audioEvent(const QByteArray& audio, const QString& key = QStringLiteral("data"),
                                 const QString& under = {});
    // A v3 answer streaming these event payloads.
    static FakeHttpServer::Reply events(const QList<QByteArray>& payloads);

    FakeHttpServer::Request last(const QString& path) const { return server_.last(path); }
    int count(const QString& path) const { return server_.count(path); }

    QByteArray audio;  // tinyWav() by default
    std::optional<FakeHttpServer::Reply> v3Reply;
    std::optional<FakeHttpServer::Reply> v1Reply;

private:
    FakeHttpServer server_;
    ScopedEnv address_;
};

}  // namespace orvik::test
