/*
 * Turns a pet's JSON manifest into a PetPack and back, and answers lookups on the result. decode
 * parses the bytes and hands the object to fromJson, which passes each structured section to its
 * own helper, so a failure stays inside that section. toJson and encode go the other way from the
 * same fields. The two text tables serve both directions and so keep the names read and the names
 * written equal. The lookups are linear scans over lists kept in file order, and that order
 * decides between duplicates.
 */
#include "pet/PetPack.h"

#include <QJsonArray>
#include <algorithm>
#include <array>

#include "platform/Json.h"

namespace orvik {

namespace {

// Searched both by kind and by text, so each enumerator needs one row with a text of its own. A
// kind without a row would be written as an empty text, and its rule would then be dropped on the
// next load.
constexpr std::array<std::pair<PetEventKind, const char*>, 10> kEventTexts{{
    {PetEventKind::agentDone, "agent_done"},
    {PetEventKind::agentNeedsInput, "agent_needs_input"},
    {PetEventKind::agentRunning, "agent_running"},
    {PetEventKind::userPet, "user_pet"},
    {PetEventKind::userReturned, "user_returned"},
    {PetEventKind::approvalRequest, "approval_request"},
    {PetEventKind::quotaHigh, "quota_high"},
    {PetEventKind::quotaCritical, "quota_critical"},
    {PetEventKind::restNudge, "rest_nudge"},
    {PetEventKind::idle, "idle"},
}};

// An array size larger than the number of rows still compiles and leaves zeroed entries with a
// null name, so change the size and the rows together.
constexpr std::array<std::pair<LineBucket, const char*>, 7> kBucketTexts{{
    {LineBucket::done, "done"},
    {LineBucket::needsInput, "needsInput"},
    {LineBucket::petted, "petted"},
    {LineBucket::digest, "digest"},
    {LineBucket::usage, "usage"},
    {LineBucket::reflect, "reflect"},
    {LineBucket::rest, "rest"},
}};

// A list whose every element is a string; one other element fails the whole list.
std::optional<QStringList> stringList(const QJsonValue& value) {
    // A missing key arrives as an undefined value, which is not an array, so absent and wrongly
    // typed lists both give none. An empty array gives an empty list instead, and decodeGeneration
    // relies on that difference.
    if (!value.isArray()) {
        return std::nullopt;
    }
    QStringList out;
    for (const auto& element : value.toArray()) {
        if (!element.isString()) {
            return std::nullopt;
        }
        out << element.toString();
    }
    return out;
}

QJsonArray toArray(const QStringList& list) {
    return QJsonArray::fromStringList(list);
}

// All four values must decode, though questions may be empty. If only brief is missing the whole
// record is dropped, and because toJson writes nothing for an absent record, a load followed by a
// save loses the other three too.
std::optional<PetPack::Generation> decodeGeneration(const QJsonValue& value) {
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    const auto source = json::optStr(o, "source");
    const auto style = json::optStr(o, "style");
    const auto brief = json::optStr(o, "brief");
    const auto questions = stringList(o.value("questions"));
    if (!source || !style || !brief || !questions) {
        return std::nullopt;
    }
    return PetPack::Generation{*source, *style, *brief, *questions};
}

// An empty object yields a profile with no field set, which is not the same as none: toJson writes
// the first as an empty object and leaves the second out.
std::optional<PetPack::MotionProfile> decodeMotion(const QJsonValue& value) {
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    PetPack::MotionProfile m;
    // Missing or null leaves a field absent; any other wrong type fails the whole profile.
    const auto present = [&](const char* key) {
        const auto v = o.value(QLatin1String(key));
        return !(v.isUndefined() || v.isNull());
    };
    if (present("style")) {
        if (!o.value("style").isString()) {
            return std::nullopt;
        }
        m.style = o.value("style").toString();
    }
    // Each key is paired with the address of its field in m, so one loop applies the same presence
    // and type test to all of them.
    const std::array<std::pair<const char*, std::optional<double>*>, 5> numbers{{
        {"breathAmplitude", &m.breathAmplitude},
        {"breathPeriod", &m.breathPeriod},
        {"bobAmplitude", &m.bobAmplitude},
        {"swayDegrees", &m.swayDegrees},
        {"tempo", &m.tempo},
    }};
    for (const auto& [key, field] : numbers) {
        if (!present(key)) {
            continue;
        }
        const auto v = o.value(QLatin1String(key));
        // isDouble holds for whole JSON numbers as well, so 3 is accepted as 3.0, while the text
        // "3" fails the profile. Ranges are not checked here; PetScene::startLife bounds the
        // values it uses.
        if (!v.isDouble()) {
            return std::nullopt;
        }
        *field = v.toDouble();
    }
    return m;
}

// Trimming can empty an entry, so the test comes after it: " walk ", "  ", "run" becomes "walk",
// "run". Order and duplicates are kept.
QStringList trimmedPhases(const QStringList& raw) {
    QStringList out;
    for (const QString& phase : raw) {
        const QString t = phase.trimmed();
        if (!t.isEmpty()) {
            out << t;
        }
    }
    return out;
}

// Only the id is required; each other key falls back by itself. {"id":"wave"} becomes an action
// with label and frame set "wave" and looping off. A tags or phases list with one non-string
// element counts as empty and does not fail the action.
std::optional<PetPack::Action> decodeAction(const QJsonValue& value) {
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    const auto id = json::optStr(o, "id");
    if (!id) {
        return std::nullopt;
    }
    PetPack::Action a;
    a.id = *id;
    a.label = json::str(o, "label", *id);
    a.frameSet = json::str(o, "frameSet", *id);
    a.loop = json::boolean(o, "loop", false);
    a.tags = stringList(o.value("tags")).value_or(QStringList{});
    a.prompt = json::optStr(o, "prompt");
    a.phases = trimmedPhases(stringList(o.value("phases")).value_or(QStringList{}));
    return a;
}

// One bad action empties the whole list: a half-decoded action list would hide that the pack is broken.
QList<PetPack::Action> decodeActions(const QJsonValue& value) {
    if (!value.isArray()) {
        return {};
    }
    QList<PetPack::Action> out;
    for (const auto& element : value.toArray()) {
        auto action = decodeAction(element);
        // Whatever was collected so far is discarded, so the caller gets either every action in
        // manifest order or none.
        if (!action) {
            return {};
        }
        out << std::move(*action);
    }
    return out;
}

std::optional<PetPack::ReactionRule> decodeReaction(const QJsonValue& value) {
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    const auto eventText = json::optStr(o, "event");
    // An unknown event text makes the rule useless, since the lookups match on the event, so it
    // fails the rule just like a missing action.
    const auto event = eventText ? petEventKindFromText(*eventText) : std::nullopt;
    const auto action = json::optStr(o, "action");
    if (!event || !action) {
        return std::nullopt;
    }
    PetPack::ReactionRule r;
    r.event = *event;
    r.action = *action;
    // A bucket text outside the table leaves lineBucket empty but keeps the rule, so its action
    // and notify still count. The unknown text is not stored and cannot be written back by toJson.
    if (const auto bucket = json::optStr(o, "lineBucket")) {
        r.lineBucket = lineBucketFromText(*bucket);
    }
    r.notify = json::boolean(o, "notify", false);
    // Kept optional instead of being turned into 0, so that toJson can leave out what the manifest
    // never had; winningRule supplies the 0.
    r.priority = json::optInt64(o, "priority");
    return r;
}

// The mood is free text that loopAction and hasLoopRule compare exactly, so it is not checked
// against any table.
std::optional<PetPack::LoopRule> decodeLoop(const QJsonValue& value) {
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    const auto mood = json::optStr(o, "mood");
    const auto action = json::optStr(o, "action");
    if (!mood || !action) {
        return std::nullopt;
    }
    return PetPack::LoopRule{*mood, *action};
}

// Rule lists are lossy element by element: a bad rule is dropped, the others are kept in order.
template <typename T, typename Decode>
QList<T> decodeLossy(const QJsonValue& value, Decode decode) {
    QList<T> out;
    // A value that is no array, a missing key included, counts as an empty list.
    if (!value.isArray()) {
        return out;
    }
    for (const auto& element : value.toArray()) {
        if (auto item = decode(element)) {
            out << std::move(*item);
        }
    }
    return out;
}

}  // namespace

// The comparison is exact and nothing is trimmed, so "agent_done " with a trailing space gives
// none and decodeReaction drops the rule.
std::optional<PetEventKind> petEventKindFromText(const QString& text) {
    for (const auto& [kind, name] : kEventTexts) {
        if (text == QLatin1String(name)) {
            return kind;
        }
    }
    return std::nullopt;
}

QString petEventKindText(PetEventKind kind) {
    for (const auto& [k, name] : kEventTexts) {
        if (k == kind) {
            return QString::fromLatin1(name);
        }
    }
    return {};
}

std::optional<LineBucket> lineBucketFromText(const QString& text) {
    for (const auto& [bucket, name] : kBucketTexts) {
        if (text == QLatin1String(name)) {
            return bucket;
        }
    }
    return std::nullopt;
}

// The inverse of lineBucketFromText for every bucket in the table, which is what lets the output
// of toJson be decoded again.
QString lineBucketText(LineBucket bucket) {
    for (const auto& [b, name] : kBucketTexts) {
        if (b == bucket) {
            return QString::fromLatin1(name);
        }
    }
    return {};
}

std::optional<PetPack> PetPack::decode(const QByteArray& bytes) {
    const auto object = json::parseObject(bytes);
    if (!object) {
        return std::nullopt;
    }
    return fromJson(*object);
}

// Cannot fail as a whole: an empty object gives schema version 1, tier 2, empty texts and lists,
// and neither generation nor motion.
PetPack PetPack::fromJson(const QJsonObject& o) {
    PetPack p;
    p.schemaVersion = json::int64(o, "schemaVersion", 1);
    p.id = json::str(o, "id");
    p.displayName = json::str(o, "displayName");
    p.tier = json::int64(o, "tier", 2);
    p.personaPrompt = json::str(o, "personaPrompt");
    p.generation = decodeGeneration(o.value("generation"));
    p.motion = decodeMotion(o.value("motion"));
    // Actions fail as a list while reactions and loops lose single elements, so the rules may name
    // actions the pack does not hold. frameSet then returns the id unchanged.
    p.actions = decodeActions(o.value("actions"));
    // The element type is spelled out because it occurs only in the return type of decodeLossy and
    // cannot be deduced from the decoder.
    p.reactions = decodeLossy<ReactionRule>(o.value("reactions"), decodeReaction);
    p.loops = decodeLossy<LoopRule>(o.value("loops"), decodeLoop);
    p.autonomousActions = stringList(o.value("autonomousActions")).value_or(QStringList{});
    return p;
}

// Writes the decoded fields, not the original text. Keys that fromJson does not read are gone
// after a load and save, and a default such as a label taken from the id is written out
// explicitly.
QJsonObject PetPack::toJson() const {
    QJsonObject o;
    o["schemaVersion"] = schemaVersion;
    o["id"] = id;
    o["displayName"] = displayName;
    o["tier"] = tier;
    o["personaPrompt"] = personaPrompt;
    if (generation) {
        o["generation"] = QJsonObject{{"source", generation->source},
                                      {"style", generation->style},
                                      {"brief", generation->brief},
                                      {"questions", toArray(generation->questions)}};
    }
    if (motion) {
        QJsonObject m;
        if (motion->style) {
            m["style"] = *motion->style;
        }
        const std::array<std::pair<const char*, const std::optional<double>*>, 5> numbers{{
            {"breathAmplitude", &motion->breathAmplitude},
            {"breathPeriod", &motion->breathPeriod},
            {"bobAmplitude", &motion->bobAmplitude},
            {"swayDegrees", &motion->swayDegrees},
            {"tempo", &motion->tempo},
        }};
        for (const auto& [key, field] : numbers) {
            // The first star reaches the optional behind the pointer, the second its number, so a
            // field set to 0 is still written.
            if (*field) {
                m[QLatin1String(key)] = **field;
            }
        }
        o["motion"] = m;
    }
    QJsonArray actionArray;
    for (const Action& a : actions) {
        QJsonObject ao{{"id", a.id},     {"label", a.label},        {"frameSet", a.frameSet},
                       {"loop", a.loop}, {"tags", toArray(a.tags)}, {"phases", toArray(a.phases)}};
        if (a.prompt) {
            ao["prompt"] = *a.prompt;
        }
        actionArray << ao;
    }
    o["actions"] = actionArray;
    QJsonArray reactionArray;
    for (const ReactionRule& r : reactions) {
        QJsonObject ro{{"event", petEventKindText(r.event)}, {"action", r.action}, {"notify", r.notify}};
        if (r.lineBucket) {
            ro["lineBucket"] = lineBucketText(*r.lineBucket);
        }
        if (r.priority) {
            ro["priority"] = *r.priority;
        }
        reactionArray << ro;
    }
    o["reactions"] = reactionArray;
    QJsonArray loopArray;
    for (const LoopRule& l : loops) {
        loopArray << QJsonObject{{"mood", l.mood}, {"action", l.action}};
    }
    o["loops"] = loopArray;
    o["autonomousActions"] = toArray(autonomousActions);
    return o;
}

QByteArray PetPack::encode() const {
    return json::pretty(toJson());
}

// The result points into reactions, so it is valid only until that list changes or the pack goes
// away. nullptr means no rule matches.
const PetPack::ReactionRule* PetPack::winningRule(PetEventKind event) const {
    // Highest priority wins; on a tie the earlier rule, which a stable sort keeps first. A linear scan that
    // replaces only on a strictly higher priority gives the same winner without sorting.
    const ReactionRule* best = nullptr;
    for (const ReactionRule& r : reactions) {
        if (r.event != event) {
            continue;
        }
        // With priorities absent, 5, 5 and -1 for one event, the first rule is taken, the second
        // beats its 0, the third is not strictly higher and the last loses, so the second wins. A
        // negative priority ranks below an absent one.
        if (!best || r.priority.value_or(0) > best->priority.value_or(0)) {
            best = &r;
        }
    }
    return best;
}

// The id is not checked against actions; turning it into a frame set takes a separate call to
// frameSet.
std::optional<QString> PetPack::actionID(PetEventKind event) const {
    const ReactionRule* r = winningRule(event);
    return r ? std::optional(r->action) : std::nullopt;
}

// None has two causes: no rule for the event, or a winner without a bucket. The bucket of a
// lower-ranked rule is not used instead.
std::optional<LineBucket> PetPack::lineBucket(PetEventKind event) const {
    const ReactionRule* r = winningRule(event);
    return r ? r->lineBucket : std::nullopt;
}

// If the first rule has priority 1 and notify true, and the second priority 9 and notify false,
// actionID follows the second while this returns true. The fallback applies only to events without
// a rule.
bool PetPack::notify(PetEventKind event, bool fallback) const {
    for (const ReactionRule& r : reactions) {
        if (r.event == event) {
            return r.notify;
        }
    }
    return fallback;
}

// The default goes through the same mapping as a rule's action, so a pack whose "idle" action
// names another frame set also changes the loop of moods without a rule.
QString PetPack::loopAction(const QString& mood) const {
    QString candidate = QStringLiteral("idle");
    for (const LoopRule& l : loops) {
        if (l.mood == mood) {
            candidate = l.action;
            break;
        }
    }
    return frameSet(candidate);
}

// loopAction gives the same answer for a rule that says "idle" and for no rule at all. This tells
// the two apart, and PetScene::loopState passes the difference on.
bool PetPack::hasLoopRule(const QString& mood) const {
    return std::any_of(loops.begin(), loops.end(), [&](const LoopRule& l) { return l.mood == mood; });
}

// Returning an unknown id unchanged lets callers pass a frame-set name where an action id is
// expected.
QString PetPack::frameSet(const QString& actionId) const {
    const Action* a = findAction(actionId);
    return a ? a->frameSet : actionId;
}

// The result points into actions, so it must not outlive the pack or a change to that list.
const PetPack::Action* PetPack::findAction(const QString& actionId) const {
    for (const Action& a : actions) {
        if (a.id == actionId) {
            return &a;
        }
    }
    return nullptr;
}

}  // namespace orvik
