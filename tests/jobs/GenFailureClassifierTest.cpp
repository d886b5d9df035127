/*
 * Checks how errors from pet generation are sorted into a class, a subcode, a user text, a
 * resumable flag and a technical text. Plain text goes through keyword rules whose order matters.
 * Typed errors are told apart by source and code first, and those that carry a detail text have it
 * run through the same rules. The tables compare whole results where they can, so a change to a
 * message shows up as well as a change of class.
 */
#include <gtest/gtest.h>

#include "generation/GenError.h"
#include "generation/PetCreation.h"
#include "jobs/GenFailureClassifier.h"
#include "platform/HttpClient.h"

using namespace orvik;
using PetGenerator::GenError;
using C = GenFailureClass;

namespace {

// Packs the typed error three ways: its kind as the code, its description as the message, and the
// value itself as the payload. The missing actions and the detail text can only be read back from
// the payload.
Error genError(const GenError& e) {
    return Error{ErrorSource::generation, int(e.kind), e.errorDescription(), QVariant::fromValue(e)};
}

// Carries no payload, so the classifier has just the code and the text to go by.
Error transport(NetError e) {
    return Error{ErrorSource::transport, int(e), netErrorText(e)};
}

}  // namespace

TEST(GenFailureClassifier, KeywordRulesInOrder) {
    struct Case {
        QString text;
        C cls;
        const char* subcode;
    };
    // Upper and lower case do not matter, as "TIMEOUT" and "Login required" show. "quota_exceeded
    // (ratequota)" also holds a provider-limit word, and comes out as quota because that rule is
    // tried earlier.
    const Case cases[] = {
        {"upload cancelled: network down", C::cancel, "cancelled"},  // order decides, not the number of hits
        {"任务已取消", C::cancel, "cancelled"},
        {"Login required", C::auth, "login_required"},
        {"会话已失效，请重新登录", C::auth, "login_required"},
        {"请登录后再试", C::unknown, "unknown"},  // "登录" alone is not a sign-in failure
        {"ACCESS_DENIED by policy", C::access, "access_denied"},
        {"quota_exceeded (ratequota)", C::quota, "quota_exceeded"},
        {"Throttling.RateQuota", C::providerLimit, "provider_limit"},
        {"inference limit reached", C::providerLimit, "provider_limit"},
        {"TIMEOUT waiting for task", C::timeout, "timeout"},
        {"Error Domain=NSURLErrorDomain Code=-1009", C::network, "network"},
        {"socket closed", C::network, "network"},
        {"image_gen_not_configured", C::mediaConfig, "media_not_configured"},
        {"还缺：idle", C::partial, "partial_animations"},
        {"something odd", C::unknown, "unknown"},
        {"  \n ", C::unknown, "unknown"},
    };
    for (const auto& c : cases) {
        const GenFailure f = GenFailureClassifier::classifyRaw(c.text);
        EXPECT_EQ(f.code, c.cls) << c.text.toStdString();
        EXPECT_EQ(f.subcode, c.subcode) << c.text.toStdString();
        // A bare text never rules out a retry, not even when it is blank or unknown.
        EXPECT_TRUE(f.resumable) << c.text.toStdString();
        // The text is kept as it came but for the space around it, so "  \n " leaves an empty
        // string.
        EXPECT_EQ(f.technical, c.text.trimmed()) << c.text.toStdString();
    }
}

TEST(GenFailureClassifier, UserTextsOfTheRawRules) {
    // A partial result shows the trimmed text itself to the user, where the other rules put their
    // own words.
    EXPECT_EQ(GenFailureClassifier::classifyRaw("  still 还缺 wave \n").userMessage, "still 还缺 wave");
    EXPECT_EQ(
        GenFailureClassifier::classifyRaw("ratequota").userMessage,
        "模型服务额度或并发已达上限（常见：火山体验模式限额）。请管理员在控制台关闭体验模式或提高限额后，"
        "再点补全动画。");
    // The refusal is recognised inside raw JSON, and the user text then comes from the shared
    // helper and not from the rule table.
    const QString policy = R"({"code":"DataInspectionFailed","message":"审核未通过"})";
    EXPECT_EQ(GenFailureClassifier::classifyRaw(policy).code, C::contentPolicy);
    EXPECT_EQ(GenFailureClassifier::classifyRaw(policy).userMessage,
              PetCreation::humanizeDashScopeFailure(policy));
    const GenFailure odd = GenFailureClassifier::classifyRaw(" odd ");
    EXPECT_EQ(odd.userMessage, PetCreation::userFacingFailure("odd"));
    // The original text is kept on a line of its own below the general message, with its outer
    // spaces removed.
    EXPECT_TRUE(odd.userMessage.endsWith("\nodd"));
}

TEST(GenFailureClassifier, ReportCode) {
    // The initialisers are class, subcode, user text, resumable and technical. A filled subcode is
    // trimmed and wins over the class.
    EXPECT_EQ((GenFailure{C::network, "  download_failed \n", "", true, ""}).reportCode(), "download_failed");
    // A subcode of white space counts as empty, and the class supplies its default code.
    EXPECT_EQ((GenFailure{C::cancel, " \t", "", true, ""}).reportCode(), "cancelled");
    EXPECT_EQ((GenFailure{C::mediaConfig, "", "", true, ""}).reportCode(), "media_not_configured");
    EXPECT_EQ(allGenFailureClasses().size(), 11);
    EXPECT_EQ(allGenFailureClasses().front(), C::auth);
    EXPECT_EQ(allGenFailureClasses().back(), C::unknown);
    // Each class must survive the trip to its raw name and back, so a class added without a name
    // in both directions fails here.
    for (C c : allGenFailureClasses()) {
        EXPECT_EQ(genFailureClassFromRaw(rawValue(c)), c);
    }
    EXPECT_EQ(rawValue(C::providerLimit), "providerLimit");
    // Reading a raw name back is case-sensitive, and an unknown name gives nothing, not the
    // unknown class.
    EXPECT_EQ(genFailureClassFromRaw("ProviderLimit"), std::nullopt);
}

TEST(GenFailureClassifier, GeneratorErrors) {
    // The detail text is classified before the kind has its say, so an idle failure caused by
    // throttling is reported as a provider limit.
    const auto idle = GenFailureClassifier::classify(genError(GenError::idleMissing("Throttling.RateQuota")));
    EXPECT_EQ(idle.code, C::providerLimit);
    EXPECT_EQ(idle.subcode, "provider_limit");

    // No rule matches "no frames", so the kind's own subcode is used and the detail is kept as the
    // technical text.
    const GenError plainIdle = GenError::idleMissing("no frames");
    EXPECT_EQ(GenFailureClassifier::classify(genError(plainIdle)),
              (GenFailure{C::unknown, "idle_missing", plainIdle.errorDescription(), true, "no frames"}));

    EXPECT_EQ(GenFailureClassifier::classify(genError(GenError::submitFailed("request timed out"))).code,
              C::timeout);

    // The notes hold only white space, so no reason line is added, yet the technical text keeps
    // them untouched.
    const auto partial =
        GenFailureClassifier::classify(genError(GenError::partialAnimations({"wave", "sleep"}, " \n")));
    EXPECT_EQ(
        partial,
        (GenFailure{C::partial, "partial_animations",
                    "已生成部分动作，还缺：wave、sleep。到「管理我的宠物」点补全动画即可，已有动作不会重跑。",
                    true, " \n"}));

    // The notes are 302 characters long: trimming leaves 300, and the user's reason line is cut to
    // 220. The technical text keeps all 302, outer spaces included.
    const QString notes = QString(" ") + QString(300, QChar('n')) + " ";
    const auto withNotes =
        GenFailureClassifier::classify(genError(GenError::partialAnimations({"idle"}, notes)));
    const QStringList lines = withNotes.userMessage.split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith("已有动作不会重跑。"));
    EXPECT_EQ(lines[1], "原因：" + QString(220, QChar('n')));
    EXPECT_EQ(withNotes.technical, notes);

    struct Case {
        GenError::Kind kind;
        C cls;
        const char* subcode;
        bool resumable;
        const char* technical;
    };
    // These kinds carry no detail, so the kind alone decides and its name becomes the technical
    // text. The missing pack is the only one here that cannot be resumed.
    const Case cases[] = {
        {GenError::Kind::noKey, C::access, "no_key", true, "noKey"},
        {GenError::Kind::noPack, C::unknown, "no_pack", false, "noPack"},
        {GenError::Kind::neutralFailed, C::unknown, "neutral_failed", true, "neutralFailed"},
        {GenError::Kind::timeout, C::timeout, "timeout", true, "timeout"},
        {GenError::Kind::bakeEmpty, C::unknown, "bake_empty", true, "bakeEmpty"},
    };
    for (const auto& c : cases) {
        const GenError e = GenError::of(c.kind);
        EXPECT_EQ(GenFailureClassifier::classify(genError(e)),
                  (GenFailure{c.cls, c.subcode, e.errorDescription(), c.resumable, c.technical}))
            << c.subcode;
    }
}

TEST(GenFailureClassifier, RestyleErrorsByCase) {
    // Codes in the restyle error's declaration order: submitFailed, taskFailed, noImage, downloadFailed,
    // timeout.
    const Error submit{ErrorSource::style, 0, "重绘提交失败：调用太频繁或额度用尽，请稍后再试。",
                       QString("Throttling.RateQuota")};
    // The class comes from the payload, the provider's own words, and not from the Chinese message
    // shown to the user.
    EXPECT_EQ(GenFailureClassifier::classify(submit).code, C::providerLimit);
    const Error task{ErrorSource::style, 1, "重绘任务失败：…", QString("DataInspectionFailed")};
    EXPECT_EQ(GenFailureClassifier::classify(task).code, C::contentPolicy);

    // The user text is replaced by a longer one that asks for another picture. Trying again with
    // the same unreadable one would not help, so the failure is not resumable.
    EXPECT_EQ(GenFailureClassifier::classify(Error{ErrorSource::style, 2, "读不了参考图"}),
              (GenFailure{C::unknown, "no_image", "读不到参考图，请重新选择图片。", false, "noImage"}));
    EXPECT_EQ(
        GenFailureClassifier::classify(Error{ErrorSource::style, 3, "重绘结果下载失败"}),
        (GenFailure{C::network, "download_failed", "重绘结果下载失败，请重试。", true, "downloadFailed"}));
    // The class is the ordinary timeout, but the subcode is "restyle_timeout", which keeps it
    // apart from the generator's "timeout".
    EXPECT_EQ(GenFailureClassifier::classify(Error{ErrorSource::style, 4, "重绘超时，请重试"}),
              (GenFailure{C::timeout, "restyle_timeout", "重绘超时，请重试。已有进度会尽量保留。", true,
                          "timeout"}));
}

TEST(GenFailureClassifier, ErrorsToldApartBySource) {
    // An already classified failure passes through as it is: the spaces in its subcode stay, and
    // its false flag is not reset.
    const GenFailure carried{C::quota, " custom ", "text", false, "tech"};
    EXPECT_EQ(GenFailureClassifier::classify(GenFailureError{carried}.toError()), carried);
    EXPECT_EQ(GenFailureError{carried}.errorDescription(), "text");

    // Recognised by its source alone, as the message is empty and no keyword could match.
    const GenFailure cancelled = GenFailureClassifier::classify(Error{ErrorSource::cancelled, 0, ""});
    EXPECT_EQ(cancelled,
              (GenFailure{C::cancel, "cancelled", "生成已取消。已生成的部分会保留，可再点生成或补全动画。",
                          true, "CancellationError"}));
    // The same class from a text, with the text rule's own words.
    EXPECT_EQ(GenFailureClassifier::classifyRaw("已取消").userMessage, "生成已取消。已生成的部分会保留。");

    // Only the two failures after which nothing can be retried drop the job's files.
    EXPECT_FALSE(GenFailureClassifier::classify(genError(GenError::of(GenError::Kind::noPack))).resumable);
    EXPECT_FALSE(GenFailureClassifier::classify(Error{ErrorSource::style, 2, ""}).resumable);

    // A refusal of the cloud service is described without naming its case, so a login refusal stays unknown.
    const GenFailure refused = GenFailureClassifier::classify(Error{ErrorSource::chat, 7, ""});
    EXPECT_EQ(refused.code, C::unknown);
    EXPECT_EQ(refused.technical, "The operation couldn't be completed.");

    // Connection failures are read in the platform's English words.
    struct Case {
        NetError error;
        C cls;
        const char* text;
    };
    // The class follows from the English words. "Could not connect to the server." holds none of
    // the network keywords, so it stays unknown although it is a connection failure.
    const Case cases[] = {
        {NetError::timedOut, C::timeout, "The request timed out."},
        {NetError::offline, C::network, "The Internet connection appears to be offline."},
        {NetError::connectionLost, C::network, "The network connection was lost."},
        {NetError::cannotConnect, C::unknown, "Could not connect to the server."},
    };
    for (const auto& c : cases) {
        const GenFailure f = GenFailureClassifier::classify(transport(c.error));
        EXPECT_EQ(f.code, c.cls) << c.text;
        EXPECT_EQ(f.technical, c.text);
    }
    // The message is empty, so the class can only come from the code, which below 100 is read as a
    // network error.
    EXPECT_EQ(GenFailureClassifier::classify(Error{ErrorSource::petService, int(NetError::offline), ""}).code,
              C::network);
    // From 100 on a pet-service code is an HTTP status with the server's own text.
    EXPECT_EQ(
        GenFailureClassifier::classify(Error{ErrorSource::petService, 403, "entitlement required"}).code,
        C::access);

    // Every other error by its text.
    EXPECT_EQ(GenFailureClassifier::classify(Error{ErrorSource::relay, 429, "AllocationQuota hit"}).code,
              C::providerLimit);
    // Names a missing service, but has none of the keywords, so the last rule applies.
    EXPECT_EQ(GenFailureClassifier::classify(Error{ErrorSource::pack, 0, "AI 角色包生成服务不可用"}).code,
              C::unknown);
}
