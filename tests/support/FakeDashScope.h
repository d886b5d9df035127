#pragma once

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "support/FakeHttpServer.h"
#include "support/FakeWebSocketServer.h"
#include "support/ScopedEnv.h"

namespace orvik::test {

// DashScope as its clients rely on it: one loopback FakeHttpServer and one FakeWebSocketServer. While it
// lives, ORVIK_DASHSCOPE_URL and ORVIK_DASHSCOPE_WS_URL point at them. Answers come from the public fields;
// any path can still be scripted through server().
//
//   POST /api/v1/services/aigc/multimodal-generation/generation   Qwen TTS: {"output":{"audio": qwenAudio}},
//                                                                  or `qwenReply` as it is
//   POST /api/v1/services/audio/tts/customization                  voice enrolment: {"output":{"voice_id":
//                                                                  voiceId}}, or `enrollReply` as it is
//   POST /compatible-mode/v1/chat/completions                      chat: chatAnswer(chatContent), or
//                                                                  `chatReply` as it is
//   POST /api/v1/services/aigc/text-generation/generation          text generation: textAnswer(textContent),
//                                                                  or `textReply` as it is
//   POST /api/v1/services/aigc/image2video/video-synthesis         keyframe-to-video task: a PENDING task
//                                                                  named videoTask, or `videoSubmit` as it is
//   POST /api/v1/services/aigc/image2image/image-synthesis         image-edit task: a PENDING task named
//                                                                  imageTask, or `imageSubmit` as it is
//   GET  /api/v1/tasks/<task id>                                   the polls scripted with scriptTask()
//   GET  /audio/<name>, /files/<name>                              downloads put there with serveAudio(),
//                                                                  serve(), serveClip(), servePng()
//   WS   /api-ws/v1/inference                                      CosyVoice: the script set on socket()
//                                                                  (see CosyVoiceScripts)
//
// Failures are plain replies: errorBody() and notJson() here, FakeHttpServer's Reply::stall() for an answer
// that never comes and Reply::droppedMidBody() for a connection lost half-way.
class FakeDashScope {
public:
    using Reply = FakeHttpServer::Reply;

    FakeDashScope();
    FakeDashScope(const FakeDashScope&) = delete;
    FakeDashScope& operator=(const FakeDashScope&) = delete;

    FakeHttpServer& server() { return server_; }
    FakeWebSocketServer& socket() { return socket_; }

    static constexpr const char* qwenPath = "/api/v1/services/aigc/multimodal-generation/generation";
    static constexpr const char* enrollPath = "/api/v1/services/audio/tts/customization";
    static constexpr const char* inferencePath = "/api-ws/v1/inference";
    static constexpr const char* chatPath = "/compatible-mode/v1/chat/completions";
    static constexpr const char* textPath = "/api/v1/services/aigc/text-generation/generation";
    static constexpr const char* videoPath = "/api/v1/services/aigc/image2video/video-synthesis";
    static constexpr const char* imageEditPath = "/api/v1/services/aigc/image2image/image-synthesis";

    // Serves `reply` at /audio/<name> and gives its address.
    QString serveAudio(const QString& name, FakeHttpServer::Reply reply);
    // The "audio" object of a Qwen answer that embeds the bytes as base64 "data".
    static QJsonObject embedded(const QByteArray& audio);

    // ---- Chat and text generation
    // A chat-completions answer whose first choice's message holds `content`.
    static Reply chatAnswer(const QString& content);
    // A text-generation answer in the message form: {"output": {"choices": [{"message": {content}}]}}.
    static Reply textAnswer(const QString& content);

    // ---- Tasks
    // Polls of the task get these replies in order, the last one repeating; an unscripted task is unknown
    // (404 with a body that is no task answer).
    void scriptTask(const QString& taskId, QList<Reply> polls);
    // The path at which the polls of a task arrive (its id as one encoded segment).
    static QString taskPath(const QString& taskId);
    // A poll answer: {"output": {"task_id", "task_status": status, ...more}, "request_id"}.
    Reply status(const QString& taskId, const QString& taskStatus, const QJsonObject& more = {}) const;
    Reply videoSucceeded(const QString& taskId, const QString& url) const;
    Reply imageSucceeded(const QString& taskId, const QStringList& urls) const;
    // The service's error body: {"code", "message", "request_id"} at the top level.
    static Reply errorBody(int httpStatus, const QString& code, const QString& message);
    // A body that is not JSON (a proxy's error page).
    static Reply notJson(int httpStatus = 502);

    // ---- Downloads
    // Serves `reply` at /files/<name> and gives its address.
    QString serve(const QString& name, Reply reply);
    // A clip (made by VideoClipBuilder in the media tests) served as video/mp4.
    QString serveClip(const QString& name, const QByteArray& clip);
    QString servePng(const QString& name, const QImage& image);

    // The last request to a path and its JSON body.
    FakeHttpServer::Request last(const QString& path) const { return server_.last(path); }
    int count(const QString& path) const { return server_.count(path); }

    QJsonObject qwenAudio;  // embedded(tinyWav()) by default
    std::optional<Reply> qwenReply;
    QString voiceId = QStringLiteral("cosyvoice-v2-orvik-0001");
    std::optional<Reply> enrollReply;
    QString chatContent;
    std::optional<Reply> chatReply;
    QString textContent;
    std::optional<Reply> textReply;
    QString videoTask = QStringLiteral("kf2v-task-0001");
    std::optional<Reply> videoSubmit;
    QString imageTask = QStringLiteral("edit-task-0001");
    std::optional<Reply> imageSubmit;

private:
    Reply submitted(const QString& taskId) const;

    FakeHttpServer server_;
    FakeWebSocketServer socket_;
    ScopedEnv httpAddress_;
    ScopedEnv socketAddress_;
};

}  // namespace orvik::test
