/*
 * Converts a voice profile to and from JSON and holds the list of cloud voices. Reading starts
 * from a profile with its default values and fills it key by key; writing builds an object with
 * the same key names. The two sides must change together: a key that is not named in both does not
 * survive a read followed by a save.
 */
#include "voice/VoiceProfile.h"

#include "platform/Json.h"

namespace orvik {

const QString VoiceProfile::defaultStyleInstruction =
    QStringLiteral("自然、轻松、像近距离聊天，不要播音腔；句子短一点，语气有陪伴感。");

VoiceProfile VoiceProfile::fromJson(const QJsonObject& o) {
    VoiceProfile p;
    if (const auto word = json::optStr(o, QStringLiteral("provider"))) {
        p.provider = voiceProviderFromRaw(*word).value_or(VoiceProvider::qwenTTS);
    }
    // The member's present value is passed as the fallback, so these defaults are kept in the
    // struct alone.
    p.aiVoice = json::str(o, QStringLiteral("aiVoice"), p.aiVoice);
    p.styleInstruction = json::str(o, QStringLiteral("styleInstruction"), p.styleInstruction);
    p.voiceId = json::optStr(o, QStringLiteral("voiceId"));
    p.rate = json::num(o, QStringLiteral("rate"), p.rate);
    p.pitch = json::num(o, QStringLiteral("pitch"), p.pitch);
    p.clonedVoiceId = json::optStr(o, QStringLiteral("clonedVoiceId"));
    p.clonedLabel = json::optStr(o, QStringLiteral("clonedLabel"));
    return p;
}

std::optional<VoiceProfile> VoiceProfile::decode(const QByteArray& bytes) {
    const auto object = json::parseObject(bytes);
    if (!object) {
        return std::nullopt;
    }
    return fromJson(*object);
}

QJsonObject VoiceProfile::toJson() const {
    QJsonObject o{
        {QStringLiteral("provider"), rawValue(provider)},
        {QStringLiteral("aiVoice"), aiVoice},
        {QStringLiteral("styleInstruction"), styleInstruction},
        {QStringLiteral("rate"), rate},
        {QStringLiteral("pitch"), pitch},
    };
    // An absent value leaves its key out, so that it reads back as absent. An empty string counts
    // as present and is written.
    if (voiceId)
        o.insert(QStringLiteral("voiceId"), *voiceId);
    if (clonedVoiceId)
        o.insert(QStringLiteral("clonedVoiceId"), *clonedVoiceId);
    if (clonedLabel)
        o.insert(QStringLiteral("clonedLabel"), *clonedLabel);
    return o;
}

QByteArray VoiceProfile::encode() const {
    return json::compact(toJson());
}

namespace AIVoices {

const QList<AIVoiceOption>& all() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid between calls.
    static const QList<AIVoiceOption> voices{
        {QStringLiteral("Cherry"), QStringLiteral("芊芊·亲切女声")},
        {QStringLiteral("Chelsie"), QStringLiteral("知性·软萌女声")},
        {QStringLiteral("Serena"), QStringLiteral("沉稳女声")},
        {QStringLiteral("Ethan"), QStringLiteral("阳光男声")},
        {QStringLiteral("Dylan"), QStringLiteral("北京腔男声")},
        {QStringLiteral("Jada"), QStringLiteral("上海腔女声")},
        {QStringLiteral("Sunny"), QStringLiteral("四川腔女声")},
    };
    return voices;
}

QString label(const QString& id) {
    for (const AIVoiceOption& option : all()) {
        if (option.id == id) {
            return option.label;
        }
    }
    // The id "Jada" gives 上海腔女声, while "jada" differs in case, matches no entry and comes back
    // unchanged.
    return id;
}

}  // namespace AIVoices
}  // namespace orvik
