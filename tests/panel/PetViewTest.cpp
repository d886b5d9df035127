#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include "monitor/ActConnector.h"
#include "panel/PetView.h"
#include "platform/Files.h"
#include "platform/OrvikHome.h"
#include "store/PetStore.h"
#include "support/StoreFixture.h"

using namespace orvik;

namespace {

class PetViewTest : public test::StoreFixture {
protected:
    QPushButton* button(PetView& view, const QString& text) {
        for (QPushButton* b : view.findChildren<QPushButton*>()) {
            if (b->text() == text) {
                return b;
            }
        }
        return nullptr;
    }

    static QString decisionFile(const QString& id) { return OrvikHome::decisionsDir() + "/" + id + ".json"; }
};

}  // namespace

TEST_F(PetViewTest, ShowsNameAndMoodAndTheCardOnlyWhileARequestWaits) {
    const auto owned = linkedStore(nullptr);
    PetStore& store = *owned;
    PetView view(store);
    const QLabel* name = view.findChild<QLabel*>("petName");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), store.companion().persona().name);
    EXPECT_FALSE(view.findChild<QWidget*>("approvalCard")->isVisibleTo(&view));

    // Agent text shows as typed, never as markup.
    store.monitor().setPendingApproval(PermRequest{"req-1", "Bash", "<b>rm</b> -rf build"});
    EXPECT_TRUE(view.findChild<QWidget*>("approvalCard")->isVisibleTo(&view));
    bool summaryShown = false;
    for (const QLabel* label : view.findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        summaryShown = summaryShown || label->text() == "<b>rm</b> -rf build";
    }
    EXPECT_TRUE(summaryShown);

    store.monitor().setPendingApproval(std::nullopt);
    EXPECT_FALSE(view.findChild<QWidget*>("approvalCard")->isVisibleTo(&view));
}

TEST_F(PetViewTest, AnswerWritesTheDecisionOfThePendingRequestAndClearsIt) {
    for (const bool allow : {true, false}) {
        const auto owned = linkedStore(nullptr);
        PetStore& store = *owned;
        PetView view(store);
        const QString id = allow ? "req-allow" : "req-deny";
        store.monitor().setPendingApproval(PermRequest{id, "Edit", "src/main.cpp"});
        QPushButton* press = button(view, allow ? "批准" : "拒绝");
        ASSERT_NE(press, nullptr);
        press->click();

        EXPECT_FALSE(store.monitor().pendingApproval().has_value());
        const auto written = readFile(decisionFile(id));
        ASSERT_TRUE(written) << decisionFile(id).toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(*written).object().value("decision").toString(),
                  allow ? "allow" : "deny");
    }
}

TEST_F(PetViewTest, AnswerWithoutAPendingRequestWritesNothing) {
    const auto owned = linkedStore(nullptr);
    PetStore& store = *owned;
    PetView view(store);
    view.answer(true);
    EXPECT_TRUE(QDir(OrvikHome::decisionsDir()).entryList(QDir::Files).isEmpty());
}

TEST_F(PetViewTest, GearAsksForTheSettingsWindow) {
    const auto owned = linkedStore(nullptr);
    PetView view(*owned);
    QSignalSpy asked(&view, &PetView::settingsRequested);
    ASSERT_NE(view.settingsGear(), nullptr);
    EXPECT_TRUE(view.settingsGear()->isVisibleTo(&view));
    view.settingsGear()->click();
    EXPECT_EQ(asked.count(), 1);
}
