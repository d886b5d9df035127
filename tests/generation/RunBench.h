#pragma once

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "generation/PetGeneratorRun.h"
#include "pet/PetPack.h"
#include "pet/PetPackStore.h"
#include "platform/OrvikHome.h"
#include "platform/PngWriter.h"
#include "platform/SubjectLift.h"
#include "support/Await.h"
#include "support/FakeDashScope.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"
#include "support/TestHttp.h"
#include "support/WaitClock.h"
#include "support/video/ActionClips.h"
#include "support/video/VideoClipBuilder.h"

namespace orvik::test {

// A role-pack action whose prompt carries its frame set between « and », so fakes can tell the jobs apart.
inline PetPack::Action packAction(const QString& frameSet, const QString& label = {}) {
    PetPack::Action a;
    a.id = frameSet;
    a.frameSet = frameSet;
    a.label = label.isEmpty() ? frameSet : label;
    a.prompt = QStringLiteral("«") + frameSet + QStringLiteral("» 的动作");
    return a;
}

inline PetPack packOf(const QStringList& frameSets, const QString& style = {}) {
    PetPack pack;
    pack.id = QStringLiteral("custom-run");
    for (const QString& name : frameSets) {
        pack.actions << packAction(name);
    }
    if (!style.isEmpty()) {
        pack.generation =
            PetPack::Generation{QStringLiteral("ai-upload"), style, QStringLiteral("brief"), {}};
    }
    return pack;
}

// The frame set a prompt was made for (see packAction); empty when it names none.
inline QString markedFrameSet(const QString& prompt) {
    static const QRegularExpression mark(QStringLiteral("«([^»]*)»"));
    return mark.match(prompt).captured(1);
}

// A scripted cloud renderer: per frame set the answers in order, the last one repeating; every call is
// recorded. An answer is a clip served by the fake service, or an error.
struct Renders {
    QHash<QString, QList<Result<QUrl>>> answers;
    QStringList calls;    // frame sets, in call order
    QStringList prompts;  // in call order

    Result<QUrl> next(const QString& prompt) {
        const QString frameSet = markedFrameSet(prompt);
        calls << frameSet;
        prompts << prompt;
        const QList<Result<QUrl>> script = answers.value(frameSet);
        const qsizetype made = calls.count(frameSet) - 1;
        if (script.isEmpty()) {
            return Error(ErrorSource::relay, 500, QStringLiteral("no clip scripted for ") + frameSet);
        }
        return script.at(std::min(made, script.size() - 1));
    }
};

inline QCoro::Task<Result<QUrl>> renderWith(std::shared_ptr<Renders> renders, QString prompt) {
    co_return renders->next(prompt);
}

inline PetGenerator::CloudI2v cloudRenderer(std::shared_ptr<Renders> renders) {
    return [renders](QString prompt, QString) { return renderWith(renders, prompt); };
}

// Everything one animation run needs: a temporary home with a pet folder, a private temporary folder of its
// own, the fake DashScope service serving the clips, the fake clock ending every wait, a character picture
// and the progress it reports.
struct RunBench {
    TempHome home;
    QTemporaryDir temp;
    ScopedEnv tmpdir{"TMPDIR", temp.path().toUtf8()};
    FakeDashScope dashscope;
    FakeClock clock;
    WaitClock waits{clock, {std::chrono::seconds(5), std::chrono::seconds(8), std::chrono::seconds(10)}};
    NoSubjectLift lift;
    QString personaId = QStringLiteral("custom-run");
    QString image;
    std::shared_ptr<Renders> renders = std::make_shared<Renders>();
    QStringList texts;
    QList<std::optional<double>> fractions;
    std::function<void(const QString& text)> onReport;  // called with each report as it comes

    QUrl goodClip;
    QUrl stillClip;
    QUrl errorPage;

    RunBench() {
        QImage picture = VideoClipBuilder::solid(QSize(48, 48), Qt::white);
        QPainter(&picture).fillRect(12, 8, 24, 32, QColor(240, 200, 120));
        image = home.write("character.png", PngWriter::encode(picture).value_or(QByteArray()));
        goodClip = QUrl(dashscope.serveClip("good.mp4", ActionClips::good()));
        stillClip = QUrl(dashscope.serveClip("still.mp4", ActionClips::still()));
        errorPage =
            QUrl(dashscope.serve("gone.mp4", FakeHttpServer::Reply::bytes(
                                                 404, "<html><body>Not Found</body></html>", "text/html")));
    }

    PetGenerator::ProgressReceiver receiver() {
        return [this](const QString& text, std::optional<double> fraction) {
            texts << text;
            fractions << fraction;
            if (onReport) {
                onReport(text);
            }
        };
    }

    // The pet's saved pack.
    void save(const PetPack& pack) { ASSERT_TRUE(PetPackStore::save(pack, personaId).has_value()); }
    // A frame set finished before the run: 8 frames on disk.
    void onDisk(const QString& frameSet) {
        for (int i = 0; i < 8; ++i) {
            home.write(QString(".orvik/pets/%1/%2/%3.png").arg(personaId, frameSet).arg(i, 3, 10, QChar('0')),
                       "png");
        }
    }
    QString petFile(const QString& relative) const { return *OrvikHome::petDir(personaId) + "/" + relative; }
    // The PNG files in a frame folder of the pet.
    QStringList frames(const QString& frameSet) const {
        return QDir(petFile(frameSet)).entryList({"*.png"}, QDir::Files, QDir::Name);
    }
    // The clip files the run left in its private temporary folder.
    QStringList clips() const {
        QStringList names;
        for (const QString& dir : QDir(temp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            names << QDir(temp.filePath(dir)).entryList({"pet_*"}, QDir::Files, QDir::Name);
        }
        return names;
    }

    // The whole run, every wait ended as it starts.
    Result<void> generate(const std::optional<PetPack>& pack, const QSet<QString>& skip = {},
                          PetGenerator::CloudI2v cloudI2v = {}, PetGenerator::CloudJudge judge = {},
                          CancelToken cancel = CancelToken()) {
        Pending<Result<void>> pending(PetGenerator::generate(test::http().render, image, personaId, pack,
                                                             skip, std::move(cloudI2v), std::move(judge), {},
                                                             {}, {}, receiver(), lift, std::move(cancel)));
        if (!waits.run([&] { return pending.done(); })) {
            ADD_FAILURE() << "the run got stuck";
            return Error(ErrorSource::service, -1, QStringLiteral("stuck"));
        }
        return pending.wait();
    }
    // The same through the scripted cloud renderer.
    Result<void> generateInCloud(const std::optional<PetPack>& pack, const QSet<QString>& skip = {}) {
        return generate(pack, skip, cloudRenderer(renders));
    }
};

}  // namespace orvik::test
