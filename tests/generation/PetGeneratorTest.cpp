/*
 * Runs PetGenerator::genOne from start to finish against a fake HTTP service on a fake clock, and
 * checks what it sends, how often it polls, when it gives up and which error it returns. A test
 * first scripts the service's answers in a VideoRun, then starts the call. The call submits one
 * task, and the PollClock ends the 8 s wait that comes before each poll. Afterwards the test
 * compares the result with the requests the service counted and the time the clock shows. Two
 * smaller tests call the prompt functions directly, without a service.
 */
#include "generation/PetGenerator.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include "core/Graphemes.h"
#include "generation/GenError.h"
#include "generation/PetActionQC.h"
#include "generation/PollClock.h"
#include "support/Await.h"
#include "support/FakeDashScope.h"
#include "support/TestHttp.h"

using namespace orvik;
using namespace orvik::test;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;
using PetGenerator::GenError;

namespace {

// The first test spells out the authorization header made from this key, so the two change
// together.
const QString kKey = QStringLiteral("sk-video");
// Sent unchanged as both the first and the last frame, so the requested clip starts and ends on
// the same picture.
const QString kKeyframe = QStringLiteral("data:image/png;base64,iVBORw0KGgo=");

// One video task run against the fake service on the fake clock, every poll wait ended as it starts.
struct VideoRun {
    FakeDashScope dashscope;
    FakeClock clock;
    // Holds on to the clock declared above it, so the clock has to stay the earlier member:
    // members are built in the order they are declared.
    PollClock polls{clock, 8s};

    // Starts the call and keeps ending its waits until it is done, so minutes of polling pass
    // without real waiting. The answers have to be scripted before this is called. Tests that must
    // act while a request is still out drive genOne and the PollClock themselves instead.
    Result<QUrl> run(const QString& prompt = QStringLiteral("挥手")) {
        Pending<Result<QUrl>> pending(PetGenerator::genOne(test::http().render, kKey, kKeyframe, prompt));
        // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile
        // in a function that has a result. A stuck call is recorded as a failure and the wait
        // below still follows.
        EXPECT_TRUE(polls.run([&] { return pending.done(); })) << "the client got stuck in a request";
        return pending.wait();
    }
    // Most polling tests expect 1 here: a task that ends badly must not lead genOne to submit
    // another.
    int submits() const { return dashscope.count(FakeDashScope::videoPath); }
    int pollsOf(const QString& task) const { return dashscope.count(FakeDashScope::taskPath(task)); }
};

// Gives the GenError carried in an error's detail, or nothing if the error has another source or
// another detail. An empty optional never equals a GenError, so comparing the result with an
// expected one also checks the source and the type.
std::optional<GenError> genError(const Error& error) {
    // The type is checked first because QVariant::value returns a default-constructed object on a
    // mismatch, which could pass for a real GenError.
    if (!error.is(ErrorSource::generation) || error.detail.metaType() != QMetaType::fromType<GenError>()) {
        return std::nullopt;
    }
    return error.detail.value<GenError>();
}

}  // namespace

TEST(PetGenerator, SubmitSendsTheExactTaskAndPollsWithOnlyTheKey) {
    VideoRun v;
    v.dashscope.scriptTask(
        v.dashscope.videoTask,
        {v.dashscope.status(v.dashscope.videoTask, "PENDING"),
         v.dashscope.status(v.dashscope.videoTask, "RUNNING"),
         v.dashscope.videoSucceeded(v.dashscope.videoTask, "https://cdn.example.com/a.mp4")});
    // "待机" only after the cut still turns the extension off.
    const QString prompt = QStringLiteral("跳").repeated(900) + QStringLiteral("待机");
    // The prompt has 902 characters and the lock word is the last two. The request must hold just
    // the first 800 and still say prompt_extend false, so the choice is made on the prompt as
    // given and not on the cut one.
    const Result<QUrl> clip = v.run(prompt);
    ASSERT_TRUE(clip.has_value()) << clip.error().message.toStdString();
    EXPECT_EQ(*clip, QUrl("https://cdn.example.com/a.mp4"));

    const auto submit = v.dashscope.last(FakeDashScope::videoPath);
    EXPECT_EQ(submit.header("authorization"), "Bearer sk-video");
    EXPECT_EQ(submit.header("x-dashscope-async"), "enable");
    EXPECT_EQ(submit.header("content-type"), "application/json");
    const QJsonObject expected{
        {"model", "wan2.2-kf2v-flash"},
        {"input", QJsonObject{{"first_frame_url", kKeyframe},
                              {"last_frame_url", kKeyframe},
                              {"prompt", QStringLiteral("跳").repeated(800)}}},
        {"parameters",
         QJsonObject{
             {"resolution", "720P"}, {"duration", 5}, {"prompt_extend", false}, {"watermark", false}}},
    };
    // The whole object is compared: key order does not matter, but a missing, extra or changed
    // field fails.
    EXPECT_EQ(submit.json(), expected);
    // Integers and booleans as such, not 5.0 or "false".
    EXPECT_TRUE(submit.body.contains("\"duration\":5,") || submit.body.contains("\"duration\":5}"));
    EXPECT_TRUE(submit.body.contains("\"watermark\":false"));

    // Three scripted answers, three polls. ASSERT, because with no recorded poll the loop below
    // would check nothing and pass.
    ASSERT_EQ(v.pollsOf(v.dashscope.videoTask), 3);
    // A poll is a bare GET: the headers that belong to the submission must not leak into it.
    for (const auto& poll : v.dashscope.server().requests(FakeDashScope::taskPath(v.dashscope.videoTask))) {
        EXPECT_EQ(poll.method, "GET");
        EXPECT_EQ(poll.header("authorization"), "Bearer sk-video");
        EXPECT_FALSE(poll.hasHeader("x-dashscope-async"));
        EXPECT_FALSE(poll.hasHeader("content-type"));
        EXPECT_TRUE(poll.body.isEmpty());
    }
    // The first poll after one wait, each further one after another.
    EXPECT_EQ(v.polls.waits(), 3);
}

// Extension is turned off by certain phrases, wherever they stand in the prompt. They are matched
// literally: in the last case a space splits the word, so extension stays on.
TEST(PetGenerator, PromptExtensionIsOffForIdleLocks) {
    const struct {
        const char* prompt;
        bool extend;
    } cases[] = {
        {"挥手打招呼", true},  {"待机：轻轻呼吸", false},      {"只做待机微动", false},
        {"仅允许眨眼", false}, {"idle 必须有可见动画", false}, {"待 机", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PetGenerator::promptExtend(QString::fromUtf8(c.prompt)), c.extend) << c.prompt;
    }
}

// The limit is 800 graphemes, not UTF-16 units. When a prompt with a corrections block is too
// long, the text before the block is shortened first; only a block that is too long by itself is
// cut, at its end.
TEST(PetGenerator, SentPromptKeepsTheCorrectionsWhole) {
    // Taken from PetActionQC instead of being spelled out, so the test follows any change in its
    // wording.
    const QString header = QString::fromUtf8(PetActionQC::kCorrectionHeader);
    const QString corrections = header + QStringLiteral("改").repeated(100);
    const QString longCorrections = header + QStringLiteral("改").repeated(900);
    // The waving hand with a skin tone is two code points and four UTF-16 units but one grapheme,
    // so 801 of them lose just one. With corrections, the text gets what the block leaves: a block
    // of 120 graphemes would leave 680. The 900-character block exceeds the limit alone, so the
    // leading character disappears and the block keeps its first 800.
    const struct {
        const char* name;
        QString prompt;
        QString sent;
    } cases[] = {
        {"short prompt whole", QStringLiteral("挥手"), QStringLiteral("挥手")},
        {"long prompt cut", QStringLiteral("跳").repeated(1000), QStringLiteral("跳").repeated(800)},
        {"emoji count as one", QStringLiteral("👋🏽").repeated(801),
         QStringLiteral("👋🏽").repeated(800)},
        {"short prompt with corrections whole", QStringLiteral("挥手") + corrections,
         QStringLiteral("挥手") + corrections},
        {"text before the corrections gives way", QStringLiteral("跳").repeated(1000) + corrections,
         QStringLiteral("跳").repeated(800 - Graphemes::count(corrections)) + corrections},
        {"corrections alone past the limit", QStringLiteral("跳") + longCorrections,
         Graphemes::left(longCorrections, 800)},
    };
    for (const auto& c : cases) {
        const QString sent = PetGenerator::sentPrompt(c.prompt);
        EXPECT_EQ(sent, c.sent) << c.name;
        // Checked on the joined string as well, since the expected values above are put together
        // from parts counted separately.
        EXPECT_LE(Graphemes::count(sent), 800) << c.name;
    }
}

// Without a usable task id there is nothing to poll, so the call ends with the answer's body as
// the error's payload, whatever the HTTP status. A body that is not valid UTF-8 gives an empty
// payload.
TEST(PetGenerator, SubmitAnswersWithoutATaskAreSubmitFailedWithTheirBody) {
    const QByteArray errorJson =
        R"({"code":"InvalidParameter","message":"first_frame_url is invalid","request_id":"r1"})";
    // An id must be non-empty text. The id ".." is refused too: as a path segment it means the
    // parent, and percent-encoding its dots does not change that under the URL rules.
    const struct {
        const char* name;
        Reply reply;
        QString payload;
    } cases[] = {
        {"error body with a client status", Reply::bytes(400, errorJson, "application/json"),
         QString::fromUtf8(errorJson)},
        {"error body with success status", Reply::bytes(200, errorJson, "application/json"),
         QString::fromUtf8(errorJson)},
        {"not JSON", FakeDashScope::notJson(), "<html><body>502 Bad Gateway</body></html>"},
        {"task id not text", Reply::bytes(200, R"({"output":{"task_id":42}})"),
         R"({"output":{"task_id":42}})"},
        {"empty task id", Reply::bytes(200, R"({"output":{"task_id":""}})"), R"({"output":{"task_id":""}})"},
        {"dot-dot task id", Reply::bytes(200, R"({"output":{"task_id":".."}})"),
         R"({"output":{"task_id":".."}})"},
        {"not UTF-8", Reply::bytes(200, "\xff\xfe{"), ""},
    };
    for (const auto& c : cases) {
        // A new run for each case, so the request and wait counts start from zero.
        VideoRun v;
        v.dashscope.videoSubmit = c.reply;
        const Result<QUrl> clip = v.run();
        ASSERT_FALSE(clip.has_value()) << c.name;
        EXPECT_EQ(genError(clip.error()), GenError::submitFailed(c.payload)) << c.name;
        // No wait was started and the one request is the submission, so a refused submission is
        // neither polled nor repeated.
        EXPECT_EQ(v.polls.waits(), 0) << c.name;
        EXPECT_EQ(v.dashscope.server().requests().size(), 1) << c.name;
    }
}

// The mirror image of the refused answers: the task id decides, not the status. The service has
// taken the task on, so giving up on the 500 would abandon a render already under way.
TEST(PetGenerator, AnErrorStatusWithATaskIdIsAccepted) {
    VideoRun v;
    v.dashscope.videoSubmit = Reply::json(500, {{"output", QJsonObject{{"task_id", "t-500"}}}});
    v.dashscope.scriptTask("t-500", {v.dashscope.videoSucceeded("t-500", "https://cdn.example.com/b.mp4")});
    const Result<QUrl> clip = v.run();
    ASSERT_TRUE(clip.has_value()) << clip.error().message.toStdString();
    EXPECT_EQ(*clip, QUrl("https://cdn.example.com/b.mp4"));
}

// The body breaks off, so the client cannot know its task id. The error keeps its transport source
// instead of becoming a submitFailed, which is kept for answers that did arrive.
TEST(PetGenerator, SubmitTransportFailureIsTheError) {
    VideoRun v;
    v.dashscope.videoSubmit = Reply::json({{"output", QJsonObject{{"task_id", "t"}}}}).droppedMidBody();
    const Result<QUrl> clip = v.run();
    ASSERT_FALSE(clip.has_value());
    EXPECT_EQ(clip.error().source, ErrorSource::transport);
    EXPECT_EQ(v.polls.waits(), 0);
}

// Two answers that tell nothing are passed over; answers lost in transport do not count among them.
TEST(PetGenerator, UnreadablePollsAndSucceededWithoutAnAddressPollOnTwice) {
    VideoRun v;
    const QString task = v.dashscope.videoTask;
    // The page that is not JSON is the first unusable answer and the SUCCEEDED with a numeric
    // address the second, one short of the limit of three. Were the two dropped answers counted as
    // well, the task would end at the third poll.
    v.dashscope.scriptTask(task,
                           {FakeDashScope::notJson(), v.dashscope.status(task, "RUNNING").droppedMidBody(),
                            v.dashscope.status(task, "RUNNING").droppedMidBody(),
                            v.dashscope.status(task, "SUCCEEDED", {{"video_url", 7}}),
                            v.dashscope.videoSucceeded(task, "https://cdn.example.com/c.mp4")});
    const Result<QUrl> clip = v.run();
    ASSERT_TRUE(clip.has_value()) << clip.error().message.toStdString();
    EXPECT_EQ(*clip, QUrl("https://cdn.example.com/c.mp4"));
    EXPECT_EQ(v.pollsOf(task), 5);
    EXPECT_EQ(v.submits(), 1);
}

// A service that keeps answering with something other than the task's status, or keeps reporting success
// without the clip, will not mend itself: the third such answer ends the task as failed with that answer,
// instead of 90 polls and a new paid render afterwards.
TEST(PetGenerator, TheThirdUnusableAnswerEndsThePollAsFailed) {
    const QString task = QStringLiteral("kf2v-unusable");
    // Builds a status answer without a VideoRun, because the table below is made before any run
    // exists.
    const auto status = [&task](const char* taskStatus, QJsonObject more = {}) {
        more.insert("task_id", task);
        more.insert("task_status", taskStatus);
        return Reply::json({{"output", more}});
    };
    const struct {
        const char* name;
        QList<Reply> polls;  // the last one repeating
    } cases[] = {
        {"not JSON", {FakeDashScope::notJson(200)}},
        {"a service error", {FakeDashScope::errorBody(500, "InternalError", "busy")}},
        {"no task_status", {Reply::json({{"output", QJsonObject{{"task_id", task}}}, {"request_id", "r"}})}},
        {"output not an object", {Reply::json({{"output", "RUNNING"}})}},
        {"a status that is no text", {Reply::json({{"output", QJsonObject{{"task_status", 3}}}})}},
        {"SUCCEEDED without video_url", {status("SUCCEEDED")}},
        {"SUCCEEDED with a video_url that is no text", {status("SUCCEEDED", {{"video_url", 7}})}},
        {"SUCCEEDED with an empty video_url", {status("SUCCEEDED", {{"video_url", ""}})}},
        {"mixed, running between",
         {FakeDashScope::notJson(), status("RUNNING"), status("SUCCEEDED"), status("RUNNING"),
          FakeDashScope::errorBody(400, "InvalidParameter", "x")}},
    };
    for (const auto& c : cases) {
        VideoRun v;
        // Makes the submission hand out the id that the prepared answers carry.
        v.dashscope.videoTask = task;
        v.dashscope.scriptTask(task, c.polls);
        const Result<QUrl> clip = v.run();
        ASSERT_FALSE(clip.has_value()) << c.name;
        const Reply& last = c.polls.last();
        // The error carries the last answer received, not the first unusable one.
        EXPECT_EQ(genError(clip.error()), GenError::submitFailed(QString::fromUtf8(last.body))) << c.name;
        // A single answer repeats and ends the task at the third poll. In the mixed case the
        // unusable answers are the first, third and fifth, so it takes five polls: a RUNNING in
        // between does not reset the count.
        EXPECT_EQ(v.pollsOf(task), c.polls.size() == 1 ? 3 : c.polls.size()) << c.name;
        EXPECT_EQ(v.submits(), 1) << c.name;
    }
}

// A key revoked while the task runs: the first poll it refuses ends the task with the service's word on the
// key, whatever the HTTP status.
TEST(PetGenerator, ARefusedKeyEndsThePollAtOnce) {
    // The same body is tried with both statuses, so the refusal has to be recognised by its code
    // in the JSON. Other service errors are tolerated twice; this one ends the task on its first
    // appearance, at the second poll.
    for (const int httpStatus : {401, 200}) {
        VideoRun v;
        const QString task = v.dashscope.videoTask;
        const Reply refused =
            FakeDashScope::errorBody(httpStatus, "InvalidApiKey", "Invalid API-key provided.");
        v.dashscope.scriptTask(task, {v.dashscope.status(task, "RUNNING"), refused});
        const Result<QUrl> clip = v.run();
        ASSERT_FALSE(clip.has_value()) << httpStatus;
        EXPECT_EQ(genError(clip.error()), GenError::submitFailed(QString::fromUtf8(refused.body)))
            << httpStatus;
        EXPECT_TRUE(clip.error().message.contains("Invalid API-key provided.")) << httpStatus;
        EXPECT_EQ(v.pollsOf(task), 2) << httpStatus;
        EXPECT_EQ(v.submits(), 1) << httpStatus;
    }
}

// The service holds a task now and then and resumes it itself: it is still going, like a running one.
TEST(PetGenerator, ASuspendedTaskGoesOnLikeARunningOne) {
    VideoRun v;
    const QString task = v.dashscope.videoTask;
    // Three SUSPENDED answers in a row, as many as it takes to end a task if they counted as
    // unusable.
    v.dashscope.scriptTask(task, {v.dashscope.status(task, "PENDING"), v.dashscope.status(task, "SUSPENDED"),
                                  v.dashscope.status(task, "SUSPENDED"),
                                  v.dashscope.status(task, "SUSPENDED"), v.dashscope.status(task, "RUNNING"),
                                  v.dashscope.videoSucceeded(task, "https://cdn.example.com/s.mp4")});
    const Result<QUrl> clip = v.run();
    ASSERT_TRUE(clip.has_value()) << clip.error().message.toStdString();
    EXPECT_EQ(*clip, QUrl("https://cdn.example.com/s.mp4"));
    EXPECT_EQ(v.pollsOf(task), 6);
    EXPECT_EQ(v.submits(), 1);
}

// The first poll never gets an answer. Its time-out costs that one attempt, and the task is polled
// again after the next wait.
TEST(PetGenerator, AStalledPollUsesUpItsAttemptOnly) {
    VideoRun v;
    const QString task = v.dashscope.videoTask;
    v.dashscope.scriptTask(
        task, {Reply::stall(), v.dashscope.videoSucceeded(task, "https://cdn.example.com/d.mp4")});
    Pending<Result<QUrl>> pending(PetGenerator::genOne(test::http().render, kKey, kKeyframe, "挥手"));
    // Ends one wait only, since the test has to move the clock itself while the poll is out.
    ASSERT_TRUE(v.polls.step([&] { return pending.done(); }));
    // The submission and the first poll have both arrived. Advancing the clock earlier could move
    // the time before the poll's time-out is running.
    ASSERT_TRUE(v.dashscope.server().waitForRequests(2));
    // The poll's own time-out, on the clock.
    v.clock.advance(60s);
    ASSERT_TRUE(v.polls.run([&] { return pending.done(); }));
    const Result<QUrl>& clip = pending.wait();
    ASSERT_TRUE(clip.has_value()) << clip.error().message.toStdString();
    EXPECT_EQ(v.pollsOf(task), 2);
}

// FAILED is a clear answer and needs no repetition: the second poll ends the task, and the
// service's code and message reach the caller within the body.
TEST(PetGenerator, FailedTaskCarriesThePollBody) {
    VideoRun v;
    const QString task = v.dashscope.videoTask;
    const Reply failed =
        v.dashscope.status(task, "FAILED", {{"code", "DataInspectionFailed"}, {"message", "bad"}});
    v.dashscope.scriptTask(task, {v.dashscope.status(task, "RUNNING"), failed});
    const Result<QUrl> clip = v.run();
    ASSERT_FALSE(clip.has_value());
    EXPECT_EQ(genError(clip.error()), GenError::submitFailed(QString::fromUtf8(failed.body)));
    EXPECT_EQ(v.pollsOf(task), 2);
}

// Only a queued, running or held task is still going. A cancelled one, one the service no longer knows (an
// expired task answers UNKNOWN) or one in a state never seen before cannot end well however long it is
// polled.
TEST(PetGenerator, AnyStatusButPendingRunningAndSuspendedEndsThePollAsFailed) {
    // PAUSED stands for a status the client does not know. Each of these ends the task on its
    // first appearance, at the third poll, without the two further tries an unreadable answer
    // gets.
    for (const char* ending : {"CANCELED", "UNKNOWN", "PAUSED"}) {
        VideoRun v;
        const QString task = v.dashscope.videoTask;
        const Reply ended = v.dashscope.status(task, ending, {{"message", "task ended"}});
        v.dashscope.scriptTask(
            task, {v.dashscope.status(task, "PENDING"), v.dashscope.status(task, "RUNNING"), ended});
        const Result<QUrl> clip = v.run();
        ASSERT_FALSE(clip.has_value()) << ending;
        EXPECT_EQ(genError(clip.error()), GenError::submitFailed(QString::fromUtf8(ended.body))) << ending;
        EXPECT_EQ(v.pollsOf(task), 3) << ending;
        EXPECT_EQ(v.submits(), 1) << ending;
    }
}

// A service that holds every poll until its 60 s time-out: the task still ends within its 90 waits of 8 s
// and one poll's time-out, 780 s, not after 90 polls of 68 s each nor one time-out later.
TEST(PetGenerator, PollsThatTakeTheirWholeTimeOutEndWithinTheTasksTime) {
    VideoRun v;
    const QString task = v.dashscope.videoTask;
    v.dashscope.scriptTask(task, {Reply::stall()});
    const QDateTime start = v.clock.now();
    Pending<Result<QUrl>> pending(PetGenerator::genOne(test::http().render, kKey, kKeyframe, "挥手"));
    const auto done = [&] { return pending.done(); };
    // The bound lies above the 90 allowed polls, so a client that never stops fails the test
    // instead of looping forever.
    for (int poll = 1; poll <= 95; ++poll) {
        ASSERT_TRUE(v.polls.step(done)) << "poll " << poll;
        // After the last time-out the task ends instead of starting another wait, which shows up
        // here.
        if (done()) {
            break;
        }
        // The submission plus the polls so far. The poll has to be out before the clock is asked
        // for its next timer.
        ASSERT_TRUE(v.dashscope.server().waitForRequests(1 + poll));
        // The poll's first time-out, and no more: the clock shows the very moment it is given up.
        const std::optional<std::chrono::milliseconds> due = v.clock.untilNextTimer();
        ASSERT_TRUE(due.has_value()) << "poll " << poll;
        v.clock.advance(*due);
    }
    ASSERT_TRUE(spinUntil(done)) << "still polling after " << v.pollsOf(task) << " polls";
    const Result<QUrl>& clip = pending.wait();
    ASSERT_FALSE(clip.has_value());
    EXPECT_EQ(genError(clip.error()), GenError::of(GenError::Kind::timeout));
    // Eleven polls of 8 + 60 s, then a wait of 8 s and a poll given the 24 s left.
    EXPECT_EQ(v.pollsOf(task), 12);
    // Eleven polls of 68 s make 748 s and the last wait brings 756 s, which leaves 24 s of the 780
    // s. A last poll with its full 60 s would end at 816 s.
    EXPECT_EQ(start.secsTo(v.clock.now()), 90 * 8 + 60);
    EXPECT_EQ(v.submits(), 1);
}

// A task held (SUSPENDED) throughout is waited for within the task's time like a running one.
TEST(PetGenerator, NinetyRunningPollsTimeOutAfter720Seconds) {
    for (const char* going : {"RUNNING", "SUSPENDED"}) {
        VideoRun v;
        const QString task = v.dashscope.videoTask;
        v.dashscope.scriptTask(task, {v.dashscope.status(task, going)});
        const QDateTime start = v.clock.now();
        const Result<QUrl> clip = v.run();
        ASSERT_FALSE(clip.has_value()) << going;
        EXPECT_EQ(genError(clip.error()), GenError::of(GenError::Kind::timeout)) << going;
        // Answered polls take no time on the fake clock, so here the number of polls sets the end:
        // 90 waits of 8 s are 720 s, before the limit of 780 s is reached.
        EXPECT_EQ(v.pollsOf(task), 90) << going;
        EXPECT_EQ(v.submits(), 1) << going;
        EXPECT_EQ(start.secsTo(v.clock.now()), 720) << going;
    }
}

// The wall clock jumps hours ahead while a poll is out (a laptop that slept, a time sync): the task goes on
// to its end instead of timing out and having its render paid for again.
TEST(PetGenerator, AJumpOfTheWallClockDoesNotEndTheTask) {
    VideoRun v;
    const QString task = v.dashscope.videoTask;
    int polls = 0;
    // A handler instead of a script, because the jump has to happen while the second poll is being
    // answered. Three hours are 10800 s, far beyond the task's 780 s, so a deadline read from the
    // wall clock would have passed at once.
    v.dashscope.server().onHandler("GET", FakeDashScope::taskPath(task), [&](const FakeHttpServer::Request&) {
        if (++polls == 2) {
            v.clock.setNow(v.clock.now().addSecs(3 * 3600));
        }
        return polls < 4 ? v.dashscope.status(task, "RUNNING")
                         : v.dashscope.videoSucceeded(task, "https://cdn.example.com/f.mp4");
    });
    const Result<QUrl> clip = v.run();
    ASSERT_TRUE(clip.has_value()) << clip.error().message.toStdString();
    EXPECT_EQ(*clip, QUrl("https://cdn.example.com/f.mp4"));
    EXPECT_EQ(polls, 4);
}

// The slashes and the question mark have to be percent-encoded for the id to stay one path
// segment.
TEST(PetGenerator, ATaskIdIsPolledAsOneSegment) {
    VideoRun v;
    const QString task = QStringLiteral("a/../b?x");
    v.dashscope.videoTask = task;
    v.dashscope.scriptTask(task, {v.dashscope.videoSucceeded(task, "https://cdn.example.com/e.mp4")});
    const Result<QUrl> clip = v.run();
    ASSERT_TRUE(clip.has_value()) << clip.error().message.toStdString();
    // Sent as it stands, the id would have been a path with a query and reached some other resource.
    EXPECT_EQ(v.pollsOf(task), 1);
}

// Cancels at four moments and expects the same end each time: an error whose source is cancelled,
// no time passed on the clock and no further request.
TEST(PetGenerator, ACancelEndsTheCallAtOnceWithTheCancellationError) {
    enum class When { beforeTheCall, duringTheSubmit, duringAWait, duringAPoll };
    for (const When when :
         {When::beforeTheCall, When::duringTheSubmit, When::duringAWait, When::duringAPoll}) {
        VideoRun v;
        const QString task = v.dashscope.videoTask;
        if (when == When::duringTheSubmit) {
            // The stalled answer holds the submission open, so that the cancel finds it still out.
            v.dashscope.videoSubmit = Reply::stall();
        }
        v.dashscope.scriptTask(
            task, {when == When::duringAPoll ? Reply::stall() : v.dashscope.status(task, "RUNNING")});
        CancelToken token;
        if (when == When::beforeTheCall) {
            token.cancel();
        }
        Pending<Result<QUrl>> pending(
            PetGenerator::genOne(test::http().render, kKey, kKeyframe, "挥手", token));
        if (when == When::duringTheSubmit) {
            ASSERT_TRUE(v.dashscope.server().waitForRequests(1));
        }
        if (when == When::duringAWait || when == When::duringAPoll) {
            // Ends the first wait, after which the first poll goes out: with the submission that
            // makes two requests.
            ASSERT_TRUE(v.polls.step([&] { return pending.done(); }));
            ASSERT_TRUE(v.dashscope.server().waitForRequests(2));
        }
        if (when == When::duringAWait) {
            // The first poll was answered RUNNING, and a second wait counted means the call is now
            // inside it. Without this check the cancel could still arrive during the poll.
            ASSERT_TRUE(spinUntil([&] { return v.polls.waits() == 2; }));
        }
        const QDateTime cancelledAt = v.clock.now();
        token.cancel();
        ASSERT_TRUE(spinUntil([&] { return pending.done(); })) << int(when);
        const Result<QUrl>& clip = pending.wait();
        ASSERT_FALSE(clip.has_value()) << int(when);
        EXPECT_EQ(clip.error().source, ErrorSource::cancelled) << int(when);
        // The clock has not moved, so the call did not sit out the rest of its 8 s wait or a
        // request's time-out.
        EXPECT_EQ(v.clock.now(), cancelledAt) << int(when);
        // No request before the call, the submission alone during the submit, and the submission
        // and one poll in the other two cases.
        EXPECT_EQ(v.dashscope.server().requests().size(), when == When::beforeTheCall     ? 0
                                                          : when == When::duringTheSubmit ? 1
                                                                                          : 2)
            << int(when);
    }
}
