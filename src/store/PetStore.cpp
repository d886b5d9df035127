#include "store/PetStore.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent>
#include <cmath>

#include "cloud/OrvikAPI.h"
#include "companion/LocalBrain.h"
#include "companion/Personas.h"
#include "companion/PetCare.h"
#include "core/KeychainSecret.h"
#include "core/Notifier.h"
#include "core/Setting.h"
#include "desktop/DesktopPetController.h"
#include "desktop/PetMenuHandler.h"
#include "monitor/HookScript.h"
#include "monitor/InboxWatcher.h"
#include "platform/Clock.h"
#include "platform/Env.h"
#include "platform/OrvikHome.h"
#include "platform/UserDefaults.h"
#include "voice/Speaker.h"
#include "voice/VoiceProfileStore.h"

namespace orvik {

using namespace std::chrono_literals;

namespace {

const QString kPetScaleKey = QStringLiteral("orvik.pet.scale");

double restoredPetScale() {
    const double scale = UserDefaults::shared().number(kPetScaleKey).value_or(1.4);
    return std::clamp(std::isnan(scale) ? 1.4 : scale, 0.8, 2.4);
}

}  // namespace

PetStore::PetStore(QObject* parent) : QObject(parent) {
    api_ = std::make_unique<OrvikAPI>();
    petScale_ = restoredPetScale();
    petOpacity_ = Setting::petOpacity();
    gate_ = ProactiveGate::fromSettings();
    persona_ = Personas::selected();
    growth_ = Growth::state(0);

    Growth::migrateResetIfNeeded();
    PetCare::ensureBorn(Clock::shared().now());
    needs_ = PetCare::decayedNeeds(Clock::shared().now());
    applyPersonaContext();
    start();
    refreshHookFlags();

    auto& pet = DesktopPetController::shared();
    pet.store = this;
    PetMenuHandler::shared().store = this;
    pet.setPersona(persona_.id);
    refreshPetMoodOnly();
    loadLinePack();
    voiceProfile_ = VoiceProfileStore::load(persona_.id);
    profile_ = PetProfileStore::load(persona_.id);
    applyPersonaContext();
    growth_ = Growth::state(PetCare::doneToday(Clock::shared().now()));

    QMetaObject::invokeMethod(
        this,
        [] {
            DesktopPetController::shared().setVisible(
                Setting::boolean(QStringLiteral("orvik.set.desktopPet"), true));
        },
        Qt::QueuedConnection);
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
}

// ---------------------------------------------------------------------------------------------------------------
// Cloud sync

QCoro::Task<> PetStore::load(bool updateChatHealth) {
    QPointer<PetStore> self(this);
    api_->setAccessToken(KeychainSecret::read(KeychainItems::authService, KeychainItems::accessTokenAccount));
    const auto result = co_await api_->sync();
    if (!self) {
        co_return;
    }
    if (result) {
        setConnected(true);
        if (updateChatHealth && !thinking_) {
            setChatHealth(ChatHealth::ready);
        }
        setQuota(result->quota);
        if (!bootstrapped_) {
            bootstrapped_ = true;
            refreshPetMoodOnly();
        }
    } else {
        setConnected(false);
        if (updateChatHealth) {
            setChatHealth(ChatHealth::serverOffline);
        }
    }
}

void PetStore::refresh() {
    QMetaObject::invokeMethod(
        this, [this] { load(true); }, Qt::QueuedConnection);
}

QCoro::Task<> PetStore::syncLoop() {
    QPointer<PetStore> self(this);
    for (;;) {
        co_await load(true);
        if (!self) {
            co_return;
        }
        co_await Clock::shared().sleep(10s, this);
    }
}

QCoro::Task<> PetStore::fleetLoop() {
    QPointer<PetStore> self(this);
    for (;;) {
        if (Setting::boolean(QStringLiteral("orvik.set.fleet"), false)) {
            // Started apart from the co_await: GCC 12 destroys a capturing lambda temporary inside it twice.
            QFuture<QList<FleetSession>> scan =
                QtConcurrent::run([cache = usageCache_] { return FleetScanner::scan(cache.get()); });
            auto sessions = co_await scan;
            if (!self) {
                co_return;
            }
            setFleet(sessions);
        } else {
            setFleet({});
        }
        refreshAttention();
        co_await Clock::shared().sleep(12s, this);
    }
}

QCoro::Task<> PetStore::needsLoop() {
    for (;;) {
        const Needs next = PetCare::decayedNeeds(Clock::shared().now());
        if (next.belly != needs_.belly || next.energy != needs_.energy || next.affinity != needs_.affinity ||
            next.bond != needs_.bond) {
            setNeeds(next);
            refreshPetMoodOnly();
        }
        co_await Clock::shared().sleep(60s, this);
    }
}

QCoro::Task<> PetStore::usageLoop() {
    QPointer<PetStore> self(this);
    for (;;) {
        if (UserDefaults::shared().boolean(QStringLiteral("orvik.set.captureUsage")).value_or(false)) {
            co_await captureUsage();
            if (!self) {
                co_return;
            }
            const double seconds =
                UserDefaults::shared().number(QStringLiteral("orvik.set.captureSeconds")).value_or(0);
            const qint64 wait = seconds >= 1 ? qint64(seconds) : 60;
            co_await Clock::shared().sleep(std::chrono::seconds(wait), this);
        } else {
            co_await Clock::shared().sleep(5s, this);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Speech bubble, mood and proactive lines

void PetStore::say(const QString& text) {
    setReply(text);
    if (text.isEmpty()) {
        return;
    }
    if (Setting::boolean(QStringLiteral("orvik.set.voice"), true)) {
        QPointer<PetStore> self(this);
        Speaker::shared().speak(text, VoiceProfileStore::load(persona_.id),
                                [self](const VoiceHealth& health) {
                                    if (self) {
                                        self->setVoiceHealth(health);
                                    }
                                });
    }
    scheduleBubbleClear();
}

void PetStore::scheduleBubbleClear() {
    bubbleClearTask_.reset();
    double dwell = Setting::dbl(QStringLiteral("orvik.set.bubbleDwell"), 6);
    dwell = std::isnan(dwell) ? 20 : std::clamp(dwell, 2.0, 20.0);
    bubbleClearTask_ = Clock::shared().start(std::chrono::milliseconds(qint64(std::llround(dwell * 1000))),
                                             false, this, [this] { setReply(QString()); });
}

void PetStore::refreshPetMoodOnly() {
    const QString next = LocalBrain::deriveMood(needs_);
    const bool changed = next != mood_;
    setMood(next);
    DesktopPetController::shared().setMood(next);
    if (!changed) {
        return;
    }
    if (next == QLatin1String("sleepy") || next == QLatin1String("hungry") ||
        next == QLatin1String("lonely")) {
        QString line;
        if (needs_.energy <= 20) {
            line = QStringLiteral("困了，想歇一会儿");
        } else if (needs_.belly <= 20) {
            line = QStringLiteral("肚子空了，想吃一口");
        } else if (needs_.affinity <= 20) {
            line = QStringLiteral("有点想你摸摸它");
        }
        if (!line.isEmpty()) {
            proactiveLine(line);
        }
    }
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
        Notifier::post(persona_.name + titleSuffix, body);
    }
    if (decision.bubble) {
        say(line);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Persona context, lines and selection

void PetStore::applyPersonaContext() {
    QJsonObject dict = persona_.asDict();
    const QString addendum = profile_.characterAddendum();
    if (!addendum.isEmpty() && !dict.isEmpty() && dict.value(QStringLiteral("character")).isString()) {
        dict.insert(QStringLiteral("character"),
                    dict.value(QStringLiteral("character")).toString() + addendum);
    }
    api_->setPersonaDict(dict);
}

void PetStore::loadLinePack() {
    linePack_ = LinePackStore::load(persona_.id);
}

}  // namespace orvik
