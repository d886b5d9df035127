/*
 * Picks the reader for an agent by comparing its id and returns that reader's events unchanged.
 * Two ids have readers of their own; the others share the generic one, told apart by a folder and
 * a hint. A new registry row yields no events until it gets a branch here, even with
 * contributesUsage set.
 */
#include "monitor/SourceUsageDispatch.h"

#include "monitor/GenericUsageReader.h"
#include "monitor/UsageReader.h"

namespace orvik::SourceUsageDispatch {

TokenEvents events(const SourceAdapter& source, const QString& home, double sinceHours, UsageCache* cache) {
    if (!source.contributesUsage) {
        return {};
    }
    const QString& id = source.id;
    if (id == QLatin1String("claude")) {
        return UsageReader::claudeEvents(home, sinceHours, cache);
    }
    if (id == QLatin1String("codex")) {
        return UsageReader::codexEvents(home, sinceHours, cache);
    }
    // `cache` is not handed on here, so passing one makes no difference to the agents read this
    // way.
    auto generic = [&](const char* under, const char* hint) {
        return GenericUsageReader::events(QString::fromLatin1(under), home, sinceHours,
                                          QString::fromLatin1(hint));
    };
    if (id == QLatin1String("gemini")) {
        return generic(".gemini", "gemini");
    }
    if (id == QLatin1String("qwen")) {
        return generic(".qwen", "qwen");
    }
    if (id == QLatin1String("iflow")) {
        return generic(".iflow", "qwen");
    }
    if (id == QLatin1String("opencode")) {
        // OpenCode has kept its data in three places over its versions; the first that has usage counts.
        TokenEvents found;
        // The folders are not added together: once ".config/opencode" yields events, ".opencode"
        // is not read. If none has any, the last empty list is returned.
        for (const char* under : {".local/share/opencode", ".config/opencode", ".opencode"}) {
            found = generic(under, "gpt-5");
            if (!found.isEmpty()) {
                break;
            }
        }
        return found;
    }
    if (id == QLatin1String("cursor")) {
        return generic(".cursor", "sonnet");
    }
    return {};
}

}  // namespace orvik::SourceUsageDispatch
