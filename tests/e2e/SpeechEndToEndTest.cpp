// The real `orvik` binary speaking an agent's stop event under Xvfb: a sandbox home with a DashScope key and
// the pet's own lines, DashScope on loopback in this process. The first run synthesizes the line once and
// caches it; a second run with the same event plays it from the cache without a request. The sandbox has no
// sound server, so each line ends in the program's "play failed" diagnostic, which marks the line as done.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "Harness.h"
#include "support/FakeDashScope.h"

namespace {

using namespace orvik::e2e;
using orvik::test::FakeDashScope;

const QString kLine = QStringLiteral("代码跑通了");
const QByteArray kLineDone = "[TTS] play failed: no audio output device";

QByteArray linesJson() {
    QJsonObject pack;
    for (const char* bucket : {"needsInput", "petted", "digest", "usage", "reflect", "rest"}) {
        pack.insert(bucket, QJsonArray());
    }
    pack.insert("done", QJsonArray{kLine});
    return QJsonDocument(pack).toJson(QJsonDocument::Compact);
}

// Serves the loopback DashScope while the program's output is read, until `needle` has appeared, the
// program ends or the time is up.
bool serveUntilOutput(Child& app, const QByteArray& needle) {
    return serveUntil(
        app, [&] { return app.output().contains(needle); }, kLineMs);
}

// One run of the program: it starts, its inbox watcher starts, Claude Code's stop event arrives and the line
// is spoken.
void runOnce(const Sandbox& sandbox, const QProcessEnvironment& env) {
    Child app;
    ASSERT_TRUE(app.start(ORVIK_BINARY, {}, env));
    ASSERT_TRUE(serveUntilOutput(app, "[INBOX] watcher started")) << app.output().toStdString();
    QFile inbox(sandbox.home() + "/.orvik/inbox.jsonl");
    ASSERT_TRUE(inbox.open(QIODevice::Append));
    inbox.write(R"({"session_id":"e2e","hook_event_name":"Stop","stop_hook_active":false,"_src":"claude"})"
                "\n");
    inbox.close();
    ASSERT_TRUE(serveUntilOutput(app, kLineDone)) << app.output().toStdString();
}

}  // namespace

TEST(SpeechEndToEnd, AStopEventIsSpokenOnceAndThenFromTheCache) {
    Sandbox sandbox;
    ORVIK_START_DISPLAY(sandbox, x);
    FakeDashScope dashscope;
    sandbox.write(".orvik/pets/orvik/lines.json", linesJson());
    QProcessEnvironment env = sandbox.env(x.display());
    env.insert("ORVIK_DEBUG", "1");
    env.insert("DASHSCOPE_API_KEY", "sk-e2e");
    env.insert("ORVIK_DASHSCOPE_URL", dashscope.server().base());
    env.insert("ORVIK_DASHSCOPE_WS_URL", dashscope.socket().url().toString());
    // No sound server, and none started on demand: the output fails the same way on every machine.
    env.insert("PULSE_SERVER", "unix:" + sandbox.home() + "/no-pulse");
    const QDir cache(sandbox.home() + "/.orvik/cache/tts");

    runOnce(sandbox, env);
    ASSERT_EQ(dashscope.count(FakeDashScope::qwenPath), 1);
    const auto request = dashscope.last(FakeDashScope::qwenPath);
    EXPECT_EQ(request.json()["input"].toObject()["text"].toString(), kLine);
    EXPECT_EQ(request.header("authorization"), "Bearer sk-e2e");
    const QStringList files = cache.entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.front().endsWith(".audio"));

    runOnce(sandbox, env);
    QCoreApplication::processEvents();
    EXPECT_EQ(dashscope.count(FakeDashScope::qwenPath), 1) << "the second run is a cache hit";
    EXPECT_EQ(cache.entryList(QDir::Files), files);
}
