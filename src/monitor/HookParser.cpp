/*
 * Turns one hook line into at most one signal by two routes that must agree: signalsFrom() works
 * on a QJsonObject, HookLineParser::parse() on raw bytes. Both try the kinds "perm" and "agent"
 * first, then look for an event name, map it with normalizeEventName() and build the answer with
 * agentSignal(). The routes share the event table, the labels and that builder, but each has its
 * own copy of the order of the rules, so a change to one has to be made in the other.
 */
#include "monitor/HookParser.h"

#include <simdjson.h>
#include <QJsonDocument>
#include <QJsonParseError>
#include <array>
#include <string_view>

namespace orvik {

namespace {

const QString kKind = QStringLiteral("kind");
const QString kAgent = QStringLiteral("agent");
const QString kPerm = QStringLiteral("perm");
const QString kProvider = QStringLiteral("provider");
const QString kStatus = QStringLiteral("status");
const QString kLabel = QStringLiteral("label");
const QString kUnknown = QStringLiteral("unknown");
const QString kDone = QStringLiteral("done");
const QString kNeedsInput = QStringLiteral("needs_input");

QString permissionLabel() {
    return QStringLiteral("等待你批准工具调用");
}
QString confirmLabel() {
    return QStringLiteral("等待你确认");
}

// Decides only which fallback label is shown; the status comes from the table in
// normalizeEventName(), which lists both names as well.
bool isPermissionEvent(QStringView name) {
    return name == QLatin1String("PermissionRequest") || name == QLatin1String("permission_request");
}

// Without a label the key is left out altogether, while an empty label is still written as an
// empty text.
HookSignal agentSignal(const QString& provider, const QString& status, const std::optional<QString>& label) {
    HookSignal signal{{kKind, kAgent}, {kProvider, provider}, {kStatus, status}};
    if (label) {
        signal.insert(kLabel, *label);
    }
    return signal;
}

}  // namespace

QString HookParser::normalizeEventName(const QString& eventName) {
    // The flag is true for "done" and false for "needs_input". Case matters, which is why "Stop"
    // and "stop" have a row each. A name without a row yields the empty text, and both callers
    // then produce no signal.
    static const std::array<std::pair<QLatin1String, bool>, 10> kTable{{
        {QLatin1String("Stop"), true},
        {QLatin1String("SubagentStop"), true},
        {QLatin1String("stop"), true},
        {QLatin1String("AfterModel"), true},
        {QLatin1String("session.idle"), true},
        {QLatin1String("SessionEnd"), true},
        {QLatin1String("Notification"), false},
        {QLatin1String("PermissionRequest"), false},
        {QLatin1String("permission_request"), false},
        {QLatin1String("needs_input"), false},
    }};
    for (const auto& [name, done] : kTable) {
        if (eventName == name) {
            return done ? kDone : kNeedsInput;
        }
    }
    return QString();
}

HookSignals HookParser::signalsFrom(const QJsonObject& line) {
    const QJsonValue kind = line.value(kKind);
    // Passed on unchanged, so the keys that belong to the permission request survive.
    if (kind.isString() && kind.toString() == kPerm) {
        return {line};
    }
    // The signal is rebuilt from the known keys, and others are dropped. An "agent" line whose
    // status is not a text is not rejected: it goes on to the event rules below.
    if (kind.isString() && kind.toString() == kAgent && line.value(kStatus).isString()) {
        const QJsonValue provider = line.value(kProvider);
        const QJsonValue label = line.value(kLabel);
        return {agentSignal(provider.isString() ? provider.toString() : kUnknown,
                            line.value(kStatus).toString(),
                            label.isString() ? std::optional(label.toString()) : std::nullopt)};
    }
    // The first key that holds a text ends each search, even when that text is empty.
    const auto firstText = [&line](std::initializer_list<QLatin1String> keys) -> std::optional<QString> {
        for (const QLatin1String key : keys) {
            const QJsonValue v = line.value(key);
            if (v.isString()) {
                return v.toString();
            }
        }
        return std::nullopt;
    };
    const QString event =
        firstText({QLatin1String("hook_event_name"), QLatin1String("hookEventType"), QLatin1String("event")})
            .value_or(QString());
    // Because an empty text also ends the search, {"hook_event_name": "", "event": "Stop"} gives
    // no signal.
    if (event.isEmpty()) {
        return {};
    }
    const QString provider = firstText({QLatin1String("_src"), QLatin1String("ide_name"),
                                        QLatin1String("client"), QLatin1String("source_app")})
                                 .value_or(kUnknown);
    const QString status = normalizeEventName(event);
    if (status == kDone) {
        return {agentSignal(provider, status, std::nullopt)};
    }
    if (status != kNeedsInput) {
        return {};
    }
    QString label;
    const QJsonValue message = line.value(QLatin1String("message"));
    const QJsonValue description =
        line.value(QLatin1String("tool_input")).toObject().value(QLatin1String("description"));
    // From the most specific to the most general: the agent's message, the tool's description,
    // then a fixed text. An empty message still wins over a description.
    if (message.isString()) {
        label = message.toString();
    } else if (line.value(QLatin1String("tool_input")).isObject() && description.isString()) {
        label = description.toString();
    } else if (isPermissionEvent(event)) {
        label = permissionLabel();
    } else {
        label = confirmLabel();
    }
    return {agentSignal(provider, status, label)};
}

// The same rules as signalsFrom, read straight from simdjson's tree: one pass over the top-level keys, the
// last of duplicate keys winning as in QJsonObject. Only lines that become signals build Qt values.
struct HookLineParser::Impl {
    // Owns the memory behind the elements and string views of a parse, which the next parse
    // overwrites.
    simdjson::dom::parser parser;
};

namespace {

// The values serve as indexes into the array of fields in parse(), so they must run from 0 without
// gaps, and count must stay last because it gives the size.
enum class Field {
    kind,
    status,
    provider,
    label,
    hookEventName,
    hookEventType,
    event,
    src,
    ideName,
    client,
    sourceApp,
    message,
    toolInput,
    count
};
constexpr std::size_t kFieldCount = static_cast<std::size_t>(Field::count);

// Returns the index of a known key, or -1. The table is sized by kFieldCount, so a new Field
// without a row still compiles but leaves a default row, in which the empty key stands for kind.
int fieldOf(std::string_view key) {
    static const std::array<std::pair<std::string_view, Field>, kFieldCount> kFields{{
        {"kind", Field::kind},
        {"status", Field::status},
        {"provider", Field::provider},
        {"label", Field::label},
        {"hook_event_name", Field::hookEventName},
        {"hookEventType", Field::hookEventType},
        {"event", Field::event},
        {"_src", Field::src},
        {"ide_name", Field::ideName},
        {"client", Field::client},
        {"source_app", Field::sourceApp},
        {"message", Field::message},
        {"tool_input", Field::toolInput},
    }};
    for (const auto& [name, field] : kFields) {
        if (key == name) {
            return static_cast<int>(field);
        }
    }
    return -1;
}

// Copies the bytes, so the result outlives the parser's buffers.
QString qstr(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

HookLineParser::HookLineParser() : impl_(std::make_unique<Impl>()) {}

// Defined here because deleting impl_ needs the complete Impl, which the header only declares.
HookLineParser::~HookLineParser() = default;

std::size_t HookLineParser::padding() {
    return simdjson::SIMDJSON_PADDING;
}

// None and an empty list mean different things: an empty list is a valid object that calls for no
// signal, while none makes InboxWatcher look for another object glued to the end of the line.
std::optional<HookSignals> HookLineParser::parse(QByteArrayView line, bool padded) {
    simdjson::dom::element root;
    const auto* data = reinterpret_cast<const uint8_t*>(line.data());
    const auto size = static_cast<std::size_t>(line.size());
    // With padding promised, simdjson reads the line in place and may read past its end. Otherwise
    // it makes a padded copy first.
    if (impl_->parser.parse(data, size, /*realloc_if_needed=*/!padded).get(root) != simdjson::SUCCESS) {
        // Numbers beyond simdjson's range and the like: let Qt have the last word.
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line.toByteArray(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            return std::nullopt;
        }
        return HookParser::signalsFrom(doc.object());
    }
    simdjson::dom::object object;
    // Valid JSON that is not an object, such as [1], ends here.
    if (root.get_object().get(object) != simdjson::SUCCESS) {
        return std::nullopt;
    }

    std::array<std::optional<simdjson::dom::element>, kFieldCount> fields;
    for (const auto field : object) {
        const int index = fieldOf(field.key);
        if (index >= 0) {
            // Overwriting is what lets the last duplicate win, even when it is not a text and an
            // earlier one was.
            fields[static_cast<std::size_t>(index)] = field.value;
        }
    }
    // A missing key and a value of another type look alike to the callers, matching the isString()
    // tests in signalsFrom().
    const auto text = [&fields](Field f) -> std::optional<std::string_view> {
        const auto& e = fields[static_cast<std::size_t>(f)];
        if (!e || !e->is_string()) {
            return std::nullopt;
        }
        std::string_view value;
        return e->get_string().get(value) == simdjson::SUCCESS ? std::optional(value) : std::nullopt;
    };

    const auto kind = text(Field::kind);
    if (kind == std::string_view("perm")) {
        // The line itself is the signal, every key kept; permission lines are rare, Qt may build it.
        const QJsonDocument doc = QJsonDocument::fromJson(line.toByteArray());
        if (!doc.isObject()) {
            return std::nullopt;
        }
        return HookSignals{doc.object()};
    }
    if (kind == std::string_view("agent")) {
        if (const auto status = text(Field::status)) {
            const auto provider = text(Field::provider);
            const auto label = text(Field::label);
            return HookSignals{agentSignal(provider ? qstr(*provider) : kUnknown, qstr(*status),
                                           label ? std::optional(qstr(*label)) : std::nullopt)};
        }
    }
    std::optional<std::string_view> event;
    // The loop stops at the first key holding a text, even an empty one, which the next test then
    // turns into no signal.
    for (const Field f : {Field::hookEventName, Field::hookEventType, Field::event}) {
        if ((event = text(f))) {
            break;
        }
    }
    if (!event || event->empty()) {
        return HookSignals{};
    }
    const QString eventName = qstr(*event);
    const QString status = HookParser::normalizeEventName(eventName);
    // Tested before the provider is looked up, so an event without a row costs no further strings.
    // signalsFrom() does this the other way round, with the same result.
    if (status.isEmpty()) {
        return HookSignals{};
    }
    QString provider = kUnknown;
    for (const Field f : {Field::src, Field::ideName, Field::client, Field::sourceApp}) {
        if (const auto value = text(f)) {
            provider = qstr(*value);
            break;
        }
    }
    if (status == kDone) {
        return HookSignals{agentSignal(provider, status, std::nullopt)};
    }
    QString label;
    std::string_view description;
    bool hasDescription = false;
    simdjson::dom::object toolInput;
    if (fields[static_cast<std::size_t>(Field::toolInput)] &&
        fields[static_cast<std::size_t>(Field::toolInput)]->get_object().get(toolInput) ==
            simdjson::SUCCESS) {
        // Last "description" wins, as in QJsonObject.
        for (const auto field : toolInput) {
            if (field.key == std::string_view("description")) {
                // Assigned for every "description", so a later one that is not a text clears the
                // flag: "a" followed by 5 counts as no description.
                hasDescription = field.value.get_string().get(description) == simdjson::SUCCESS;
            }
        }
    }
    if (const auto message = text(Field::message)) {
        label = qstr(*message);
    } else if (hasDescription) {
        label = qstr(description);
    } else if (isPermissionEvent(eventName)) {
        label = permissionLabel();
    } else {
        label = confirmLabel();
    }
    return HookSignals{agentSignal(provider, status, label)};
}

}  // namespace orvik
