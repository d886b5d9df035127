#pragma once

#include <QString>

#include "core/VoiceProvider.h"

namespace orvik {

// The state of speech output that the store publishes; the voice settings show its label.
class VoiceHealth {
public:
    enum class Case {
        synthesizing,
        ready,
        cacheHit,
        missingCredential,
        aiUnavailable,
        cloneFailed,
        idle,
        systemSpeaking,
        playFailed,
        fallbackFailed
    };
    // Where a line that was not heard was lost: the sound output, or (the system voice only) the speech
    // service, which is missing or cannot be used.
    enum class Fault { output, speechService };

    static VoiceHealth synthesizing(VoiceProvider p) { return {Case::synthesizing, p}; }
    static VoiceHealth ready(VoiceProvider p) { return {Case::ready, p}; }
    static VoiceHealth cacheHit(VoiceProvider p) { return {Case::cacheHit, p}; }
    static VoiceHealth missingCredential(VoiceProvider p) { return {Case::missingCredential, p}; }
    static VoiceHealth aiUnavailable(VoiceProvider p) { return {Case::aiUnavailable, p}; }
    static VoiceHealth cloneFailed(QString message) {
        return {Case::cloneFailed, VoiceProvider::system, std::move(message)};
    }
    // The provider's clip reached the sound output, which could not play it (no device, a format it refuses)
    // or broke off with an error; or the system voice had no speech service to speak it.
    static VoiceHealth playFailed(VoiceProvider p, Fault fault = Fault::output) {
        return {Case::playFailed, p, {}, fault};
    }
    // The system voice took over a cloud line (`fallback`: its missingCredential or aiUnavailable) and could
    // not speak it either. The provider is the cloud voice's.
    static VoiceHealth fallbackFailed(const VoiceHealth& fallback, Fault fault) {
        return {Case::fallbackFailed, fallback.provider(), {}, fault, fallback.kind()};
    }
    static VoiceHealth idle() { return {Case::idle}; }
    static VoiceHealth systemSpeaking() { return {Case::systemSpeaking}; }

    Case kind() const { return case_; }
    // The provider of the provider cases; meaningless for the others.
    VoiceProvider provider() const { return provider_; }
    // Where the line was lost, for playFailed and fallbackFailed.
    Fault fault() const { return fault_; }
    // The failure message of cloneFailed; empty for the others.
    const QString& message() const { return message_; }
    bool hasProvider() const;

    QString label() const;

    // Same case and equal payload; the payload of a case that has none is not compared.
    bool operator==(const VoiceHealth& other) const;

private:
    VoiceHealth(Case c, VoiceProvider p = VoiceProvider::system, QString message = {},
                Fault fault = Fault::output, Case fallback = Case::missingCredential)
        : case_(c), provider_(p), message_(std::move(message)), fault_(fault), fallback_(fallback) {}

    Case case_;
    VoiceProvider provider_;
    QString message_;
    Fault fault_;
    Case fallback_;  // fallbackFailed: what made the cloud line fall back
};

}  // namespace orvik
