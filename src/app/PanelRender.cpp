/*
 * Draws the panel with demonstration data to an offscreen image and saves it as a PNG. The steps
 * run in a fixed order: the store is staged first, because the view is built from it, then the
 * view is drawn, encoded and written. The picture mixes fixed values with the agents and sessions
 * scanned on the machine, so it differs from one machine to another. Failure comes out in two
 * ways: no report when encoding yields nothing, and a report marked not ok when the file cannot be
 * written.
 */
#include "app/PanelRender.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QPainter>
#include <QPointer>

#include "app/AppearanceController.h"
#include "companion/Personas.h"
#include "monitor/AgentScanner.h"
#include "monitor/ClaudeConnector.h"
#include "monitor/CodexConnector.h"
#include "monitor/FleetScanner.h"
#include "panel/PersonaAvatar.h"
#include "panel/PetView.h"
#include "platform/PngWriter.h"
#include "store/PetStore.h"

namespace orvik::PanelRender {

namespace {
constexpr double kScale = 2.0;
}  // namespace

void stageDemonstration(PetStore& store, const QProcessEnvironment& env) {
    store.account().setConnected(true);
    CompanionState& companion = store.companion();
    companion.setMood(QStringLiteral("hype"));
    companion.setNeeds(Needs{28, 82, 70, 40});
    companion.setReply(QStringLiteral("（喷出一串气泡，尾巴缓缓摆动）代码跑通了……闻到效率的味道，有点饿。"));

    MonitorState& monitor = store.monitor();
    monitor.setDetected(AgentScanner::snapshot().agents);
    monitor.setFleet(FleetScanner::scan());
    monitor.setAgentConnected(QStringLiteral("claude"), ClaudeConnector::isConnected());
    monitor.setAgentConnected(QStringLiteral("codex"), CodexConnector::isConnected());
    companion.setGrowth(GrowthState{1600, 5, QStringLiteral("传奇蓬"), 7, 2, 3, 100, 0, true});
    // The percentages and minutes are literals, not computed here, so they must be changed
    // together with the totals: 6.5 of 13 million tokens is 50 percent, and the 6.5 million left
    // at 108,000 a minute last about 60 minutes.
    UsageStats usage;
    usage.windowTokens = 6'500'000;
    usage.weekTokens = 100'000'000;
    usage.costUSD = 142.0;
    usage.burnPerMin = 108'000.0;
    usage.ceiling = 13'000'000;
    usage.usedPct = 50;
    usage.minutesToCeiling = 60;
    usage.weeklyCeiling = 200'000'000;
    usage.weeklyPct = 50;
    usage.level = UsageLevel::warn;
    monitor.setUsage(usage);
    // What the monitor tab shows of those agents: their loads and what they ask of the user.
    store.refreshAttention();
    store.chat().setMessages({
        ChatMessage::of(ChatMessage::Role::pet, QStringLiteral("（喷出一串气泡）早，今天也一起写代码吧～")),
        ChatMessage::of(ChatMessage::Role::user, QStringLiteral("帮我看下这个空指针")),
        ChatMessage::of(ChatMessage::Role::pet,
                        QStringLiteral("（探出头）嗯，第 42 行那个 user 可能是 nil，先加个 guard 兜一下。")),
    });

    if (env.contains(QStringLiteral("ORVIK_PERSONA_ID"))) {
        const QString id = env.value(QStringLiteral("ORVIK_PERSONA_ID"));
        // An id that is not found leaves the store's persona as it was.
        if (const std::optional<OrvikPersona> persona = Personas::find(id)) {
            companion.setPersona(*persona);
        }
    }
    const QString avatar = env.value(QStringLiteral("ORVIK_AVATAR_PATH"));
    // Comes after the id lookup, so a picture path wins when both variables are set; an empty
    // value counts as unset.
    if (!avatar.isEmpty()) {
        companion.setPersona(OrvikPersona{QStringLiteral("custom"), QStringLiteral("咪咪"), 2,
                                          QStringLiteral("傲娇橘猫"), avatar});
    }
}

QImage render(PetStore& store) {
    PetView view(store);
    AppearanceController::applyTo(&view, AppearanceController::chosenAppearance());
    // Laid out and polished as on screen, without a window appearing.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    // The pet's own picture is read apart, by the picture reader, which ends within its time limit.
    const QList<PersonaAvatar*> avatars = view.findChildren<PersonaAvatar*>();
    for (const QPointer<PersonaAvatar> avatar : avatars) {
        if (!avatar || !avatar->isReading()) {
            continue;
        }
        QEventLoop reading;
        QObject::connect(avatar, &PersonaAvatar::pictureRead, &reading, &QEventLoop::quit);
        // A destroyed avatar would send no pictureRead, so its end quits the loop too.
        QObject::connect(avatar, &QObject::destroyed, &reading, &QEventLoop::quit);
        reading.exec();
    }
    // A picture that has arrived may have asked for a new layout; delivering those requests now
    // settles the view before its size is taken.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QImage image(view.size() * kScale, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return {};
    }
    // With the ratio set before painting, the painter keeps the view's own coordinates: a 300 by
    // 400 view fills 600 by 800 pixels.
    image.setDevicePixelRatio(kScale);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is returned.
        QPainter painter(&image);
        view.render(&painter);
    }
    view.hide();
    return image;
}

ModeReport writePng(const QByteArray& png, const QString& path) {
    QFile file(path);
    // The flush belongs to the test because write() may only fill the buffer, and a full disk can
    // show first when the buffer goes out.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(png) != png.size() ||
        !file.flush()) {
        return {QStringLiteral("could not write ") + path + QStringLiteral(": ") + file.errorString(), false};
    }
    return {QStringLiteral("wrote ") + path};
}

std::optional<ModeReport> run(PetStore& store, const QString& path, const QProcessEnvironment& env) {
    stageDemonstration(store, env);
    const auto png = PngWriter::encode(render(store));
    // A null image from render() is not tested apart; this is the one check before writing.
    if (!png) {
        return std::nullopt;
    }
    return writePng(*png, path);
}

}  // namespace orvik::PanelRender
