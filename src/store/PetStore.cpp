#include "store/PetStore.h"

#include <QCoroFuture>
#include <QtConcurrent>
#include <cmath>

#include "cloud/AuthSession.h"
#include "cloud/OrvikAPI.h"
#include "cloud/SignalUploader.h"
#include "companion/LinePackGenerator.h"
#include "companion/LocalBrain.h"
#include "companion/MemoryStore.h"
#include "companion/Personas.h"
#include "companion/PetCare.h"
#include "core/LoopWaits.h"
#include "core/Notifier.h"
#include "core/Setting.h"
#include "core/SettingKeys.h"
#include "jobs/PetMaker.h"
#include "monitor/HookScript.h"
#include "monitor/InboxWatcher.h"
#include "platform/Clock.h"
#include "platform/Env.h"
#include "platform/HttpClients.h"
#include "platform/OrvikHome.h"
#include "platform/UserDefaults.h"
#include "store/PetStoreMakerHost.h"
#include "store/VisiblePet.h"
#include "voice/Speaker.h"
#include "voice/VoiceProfileStore.h"

namespace orvik {

using namespace std::chrono_literals;

PetStore::PetStore(StoreLinks links, QObject* parent)
    : QObject(parent),
      http_(links.http),
      cloudConfig_(links.cloudConfig),
      auth_(links.auth),
      speaker_(links.speaker),
      pet_(links.pet),
      loopWaits_(std::make_unique<LoopWaits>(this)) {
    api_ = std::make_unique<OrvikAPI>(http_);
    // Every request carries the sign-in as the account session holds it.
    api_->setTokenSource(&auth_);
    signalUploads_ = std::make_unique<SignalUploader>(*api_);
    makePetMaker();
    companion_.setPetScale(SettingKeys::petScale.read());
    companion_.setPetOpacity(Setting::petOpacity());
    gate_ = ProactiveGate::fromSettings();
    companion_.setPersona(Personas::selected());
    companion_.setGrowth(Growth::state(0));

    Growth::migrateResetIfNeeded();
    PetCare::ensureBorn(Clock::shared().now());
    companion_.setNeeds(PetCare::decayedNeeds(Clock::shared().now()));
    applyPersonaContext();
    start();
    refreshHookFlags();

    if (pet_) {
        pet_->setPersona(companion_.persona().id);
    }
    refreshPetMoodOnly();
    loadLinePack();
    companion_.setVoiceProfile(VoiceProfileStore::load(companion_.persona().id));
    followVoicePicks();
    companion_.setProfile(PetProfileStore::load(companion_.persona().id));
    applyPersonaContext();
    companion_.setGrowth(Growth::state(PetCare::doneToday(Clock::shared().now())));

    if (pet_) {
        QMetaObject::invokeMethod(
            this, [this] { pet_->setVisible(SettingKeys::desktopPet.read()); }, Qt::QueuedConnection);
    }
    if (Env::isOne("ORVIK_DEMO_PET")) {
        // A demonstration tap, the same as the user's, once the start-up has settled.
        Clock::shared().singleShot(3s, this, [this] { petTapped(); });
    }
}

PetStore::~PetStore() {
    // The watcher's thread calls back into the store; stop it before anything else goes.
    inbox_.reset();
}

void PetStore::start() {
    // The loops start on the next turn of the event loop, after construction has returned.
    QMetaObject::invokeMethod(
        this,
        [this] {
            syncLoop();
            fleetLoop();
            needsLoop();
        },
        Qt::QueuedConnection);
    OrvikHome::ensure();
    if (HookScript::alreadyInstalled()) {
        (void)HookScript::install();  // a failed rewrite keeps the old scripts; nothing to tell anyone
    }
    inbox_ = std::make_unique<InboxWatcher>([this](const HookSignals& signalList) {
        // Runs on the watcher's thread: only hand the line over. The store outlives the watcher (see the
        // destructor), and a queued call to a store that is gone by then is dropped with it.
        QMetaObject::invokeMethod(
            this, [this, signalList] { handleHookSignals(signalList); }, Qt::QueuedConnection);
    });
    inbox_->start();
    QMetaObject::invokeMethod(
        this, [this] { usageLoop(); }, Qt::QueuedConnection);
    connect(&UserDefaults::shared(), &UserDefaults::changed, this, [this](const QString& key) {
        if (key == SettingKeys::captureUsage.name) {
            loopWaits_->end(key);
        }
    });
}

// ---------------------------------------------------------------------------------------------------------------
// Cloud sync

QCoro::Task<> PetStore::load(bool updateChatHealth) {
    const ResumeCheck check(this);
    const auto result = co_await api_->sync();
    if (check.stopped()) {
        co_return;
    }
    if (result) {
        account_.setConnected(true);
        if (updateChatHealth && !chat_.thinking()) {
            chat_.setChatHealth(ChatHealth::ready);
        }
        account_.setQuota(result->quota);
        if (!account_.bootstrapped()) {
            account_.setBootstrapped(true);
            refreshPetMoodOnly();
        }
    } else {
        account_.setConnected(false);
        if (updateChatHealth) {
            chat_.setChatHealth(ChatHealth::serverOffline);
        }
    }
}

void PetStore::wakeLoops() {
    loopWaits_->endAll();
}

int PetStore::waitingLoops() const {
    return loopWaits_->pending();
}

void PetStore::refresh() {
    QMetaObject::invokeMethod(
        this, [this] { load(true); }, Qt::QueuedConnection);
}

QCoro::Task<> PetStore::syncLoop() {
    const ResumeCheck check(this);
    for (;;) {
        co_await load(true);
        if (check.stopped()) {
            co_return;
        }
        co_await loopWaits_->wait(10s);
    }
}

QCoro::Task<> PetStore::fleetLoop() {
    const ResumeCheck check(this);
    for (;;) {
        if (SettingKeys::fleet.read()) {
            // Started apart from the co_await: GCC 12 destroys a capturing lambda temporary inside it twice.
            QFuture<QList<FleetSession>> scan =
                QtConcurrent::run([cache = usageCache_] { return FleetScanner::scan(cache.get()); });
            auto sessions = co_await scan;
            if (check.stopped()) {
                co_return;
            }
            monitor_.setFleet(sessions);
        } else {
            monitor_.setFleet({});
        }
        refreshAttention();
        co_await loopWaits_->wait(12s);
    }
}

QCoro::Task<> PetStore::needsLoop() {
    for (;;) {
        const Needs next = PetCare::decayedNeeds(Clock::shared().now());
        const Needs& now = companion_.needs();
        if (next.belly != now.belly || next.energy != now.energy || next.affinity != now.affinity ||
            next.bond != now.bond) {
            companion_.setNeeds(next);
            refreshPetMoodOnly();
        }
        co_await loopWaits_->wait(60s);
    }
}

QCoro::Task<> PetStore::usageLoop() {
    const ResumeCheck check(this);
    for (;;) {
        if (SettingKeys::captureUsage.read()) {
            co_await captureUsage();
            if (check.stopped()) {
                co_return;
            }
            const double seconds = SettingKeys::captureSeconds.read();
            const qint64 wait = seconds >= 1 ? qint64(seconds) : 60;
            co_await loopWaits_->wait(std::chrono::seconds(wait));
        } else {
            // Off: nothing to do until the switch changes (see start()), so no timer wakes the program.
            co_await loopWaits_->waitFor(SettingKeys::captureUsage.name);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Speech bubble, mood and proactive lines

void PetStore::say(const QString& text) {
    companion_.setReply(text);
    if (text.isEmpty()) {
        return;
    }
    speakIfVoiceOn(text);
    scheduleBubbleClear();
}

void PetStore::speakIfVoiceOn(const QString& text) {
    if (SettingKeys::voice.read()) {
        // The file, not the working copy: an unsaved change is heard in the preview only.
        speaker_.speak(text, VoiceProfileStore::load(companion_.persona().id), voiceHealthSink());
    }
}

void PetStore::scheduleBubbleClear() {
    bubbleClearTask_.reset();
    const double dwell = SettingKeys::bubbleDwell.read();
    bubbleClearTask_ = Clock::shared().start(std::chrono::milliseconds(qint64(std::llround(dwell * 1000))),
                                             false, this, [this] { companion_.setReply(QString()); });
}

void PetStore::refreshPetMoodOnly() {
    const QString next = LocalBrain::deriveMood(companion_.needs());
    const bool changed = next != companion_.mood();
    companion_.setMood(next);
    if (pet_) {
        pet_->setMood(next);
    }
    if (!changed) {
        return;
    }
    if (next == QLatin1String("sleepy") || next == QLatin1String("hungry") ||
        next == QLatin1String("lonely")) {
        const Needs& needs = companion_.needs();
        QString line;
        if (needs.energy <= 20) {
            line = QStringLiteral("困了，想歇一会儿");
        } else if (needs.belly <= 20) {
            line = QStringLiteral("肚子空了，想吃一口");
        } else if (needs.affinity <= 20) {
            line = QStringLiteral("有点想你摸摸它");
        }
        if (!line.isEmpty()) {
            proactiveLine(line);
        }
    }
}

void PetStore::showReply(const QString& text) {
    companion_.setReply(text);
}

void PetStore::proactiveLine(const QString& line) {
    passLine(line, 0, false, QString(), line);
}

// One line through the gate: the notification goes out before the line is said.
void PetStore::passLine(const QString& line, int priority, bool notify, const QString& titleSuffix,
                        const QString& body) {
    gate_.reloadLimits();
    const auto decision = gate_.decide(line, priority, notify, Clock::shared().now());
    if (decision.notify) {
        Notifier::post(companion_.persona().name + titleSuffix, body);
    }
    if (decision.bubble) {
        say(line);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Persona context, lines and selection

void PetStore::applyPersonaContext() {
    QJsonObject dict = companion_.persona().asDict();
    const QString addendum = companion_.profile().characterAddendum();
    if (!addendum.isEmpty() && !dict.isEmpty() && dict.value(QStringLiteral("character")).isString()) {
        dict.insert(QStringLiteral("character"),
                    dict.value(QStringLiteral("character")).toString() + addendum);
    }
    if (const auto note = MemoryStore::personaProfile()) {
        dict.insert(QStringLiteral("userNote"), *note);
    }
    api_->setPersonaDict(dict);
}

void PetStore::loadLinePack() {
    companion_.setLinePack(LinePackStore::load(companion_.persona().id));
    if (!companion_.linePack() || !companion_.linePack()->isUsable()) {
        generateLinePack(companion_.persona());  // runs on by itself
    }
}

QCoro::Task<> PetStore::generateLinePack(OrvikPersona persona) {
    const ResumeCheck check(this);
    std::optional<LinePack> pack = co_await LinePackGenerator::ensure(http_.general, persona, false);
    // A pack made for a pet the user has switched away from waits in that pet's folder until it is chosen
    // again.
    if (check.stopped() || !pack || companion_.persona().id != persona.id) {
        co_return;
    }
    companion_.setLinePack(std::move(pack));
}

}  // namespace orvik
