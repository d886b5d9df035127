/*
 * Imitates the DashScope endpoints for speech, voice enrolment, video, image editing and chat on a
 * local server. Each POST handler returns a scripted reply if the test has set one and otherwise
 * builds a successful default from the current fields. Video and image jobs take two steps: the
 * submission answers with a task id, and the client then polls that task's path, whose answers
 * come from scriptTask(). Result files are served from the same server, and the serve methods
 * return the address to put into a task's result.
 */
#include "support/FakeDashScope.h"

#include <QBuffer>
#include <QJsonArray>
#include <QUrl>

#include "support/TinyWav.h"

namespace orvik::test {

namespace {

const QString kRequestId = QStringLiteral("fake-request-0001");

}  // namespace

FakeDashScope::FakeDashScope()
    : qwenAudio(embedded(tinyWav())),
      httpAddress_("ORVIK_DASHSCOPE_URL", server_.base().toUtf8()),
      socketAddress_("ORVIK_DASHSCOPE_WS_URL", socket_.url().toString().toUtf8()) {
    server_.onHandler("POST", qwenPath, [this](const auto&) {
        // Looked up for each request, so setting or clearing the reply takes effect with the next
        // call.
        return qwenReply ? *qwenReply : Reply::json({{"output", QJsonObject{{"audio", qwenAudio}}}});
    });
    server_.onHandler("POST", enrollPath, [this](const auto&) {
        return enrollReply ? *enrollReply : Reply::json({{"output", QJsonObject{{"voice_id", voiceId}}}});
    });
    server_.onHandler("POST", videoPath,
                      [this](const auto&) { return videoSubmit ? *videoSubmit : submitted(videoTask); });
    server_.onHandler("POST", imageEditPath,
                      [this](const auto&) { return imageSubmit ? *imageSubmit : submitted(imageTask); });
    server_.onHandler("POST", chatPath,
                      [this](const auto&) { return chatReply ? *chatReply : chatAnswer(chatContent); });
    server_.onHandler("POST", textPath,
                      [this](const auto&) { return textReply ? *textReply : textAnswer(textContent); });
}

QString FakeDashScope::serveAudio(const QString& name, Reply reply) {
    const QString path = QStringLiteral("/audio/") + name;
    server_.on("GET", path, std::move(reply));
    return server_.base() + path;
}

QJsonObject FakeDashScope::embedded(const QByteArray& audio) {
    return {{"data", QString::fromLatin1(audio.toBase64())}};
}

FakeDashScope::Reply FakeDashScope::submitted(const QString& taskId) const {
    // Only says that the task is waiting. The polls must be scripted separately under the same id,
    // for example with status() and then videoSucceeded().
    return Reply::json({{"output", QJsonObject{{"task_id", taskId}, {"task_status", "PENDING"}}},
                        {"request_id", kRequestId}});
}

void FakeDashScope::scriptTask(const QString& taskId, QList<Reply> polls) {
    server_.onSequence("GET", taskPath(taskId), std::move(polls));
}

// Encoding first keeps a "?" or "#" in the id from ending the path, and path() then decodes it
// again: "a?b" travels as "a%3Fb" and comes back as "/api/v1/tasks/a?b".
QString FakeDashScope::taskPath(const QString& taskId) {
    // The path as the server reads it from the request line.
    const QUrl target(QStringLiteral("http://fake/api/v1/tasks/") +
                      QString::fromLatin1(QUrl::toPercentEncoding(taskId)));
    return target.path();
}

FakeDashScope::Reply FakeDashScope::status(const QString& taskId, const QString& taskStatus,
                                           const QJsonObject& more) const {
    // The id and the status are inserted last, so they win over entries of the same name in
    // `more`.
    QJsonObject output = more;
    output.insert("task_id", taskId);
    output.insert("task_status", taskStatus);
    return Reply::json({{"output", output}, {"request_id", kRequestId}});
}

FakeDashScope::Reply FakeDashScope::videoSucceeded(const QString& taskId, const QString& url) const {
    return status(taskId, "SUCCEEDED", {{"video_url", url}});
}

FakeDashScope::Reply FakeDashScope::imageSucceeded(const QString& taskId, const QStringList& urls) const {
    // Keeps the order of `urls`; an empty list still reports success, with an empty "results"
    // array.
    QJsonArray results;
    for (const QString& url : urls) {
        results.append(QJsonObject{{"url", url}});
    }
    return status(taskId, "SUCCEEDED", {{"results", results}});
}

FakeDashScope::Reply FakeDashScope::errorBody(int httpStatus, const QString& code, const QString& message) {
    return Reply::json(httpStatus, {{"code", code}, {"message", message}, {"request_id", kRequestId}});
}

FakeDashScope::Reply FakeDashScope::notJson(int httpStatus) {
    // The page text is fixed and does not follow `httpStatus`; what matters is that it cannot be
    // parsed as JSON.
    return Reply::bytes(httpStatus, "<html><body>502 Bad Gateway</body></html>", "text/html");
}

FakeDashScope::Reply FakeDashScope::chatAnswer(const QString& content) {
    const QJsonObject message{{"role", "assistant"}, {"content", content}};
    // Here "choices" stands at the top level, whereas textAnswer() nests it under "output"; the
    // two shapes belong to different endpoints and cannot be swapped.
    return Reply::json(
        {{"choices", QJsonArray{QJsonObject{{"index", 0}, {"message", message}}}}, {"model", "qwen-turbo"}});
}

FakeDashScope::Reply FakeDashScope::textAnswer(const QString& content) {
    const QJsonObject message{{"role", "assistant"}, {"content", content}};
    return Reply::json({{"output", QJsonObject{{"choices", QJsonArray{QJsonObject{{"message", message}}}}}}});
}

QString FakeDashScope::serve(const QString& name, Reply reply) {
    // The prefix keeps these files apart from those of serveAudio(), so one name can be used in
    // both.
    const QString path = QStringLiteral("/files/") + name;
    server_.on("GET", path, std::move(reply));
    return server_.base() + path;
}

QString FakeDashScope::serveClip(const QString& name, const QByteArray& clip) {
    return serve(name, Reply::bytes(200, clip, "video/mp4"));
}

QString FakeDashScope::servePng(const QString& name, const QImage& image) {
    // Encoded in memory through the buffer. A null image cannot be encoded, which leaves the body
    // empty while the status stays 200.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return serve(name, Reply::bytes(200, png, "image/png"));
}

}  // namespace orvik::test
