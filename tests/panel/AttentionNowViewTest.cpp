/*
 * Checks two rules of the attention card: how a list of items picks its accent, and how long texts
 * are cut. The accent is computed from bare items that carry just a kind, with no widget involved.
 * The text limits need a real view, because they depend on wrapping at a given width.
 */
#include <gtest/gtest.h>

#include "core/OrvikTheme.h"
#include "panel/AttentionNowView.h"
#include "support/TempHome.h"
#include "ui/ClampedLabel.h"

using namespace orvik;

namespace {

AttentionItem item(AttentionKind kind) {
    AttentionItem out;
    out.kind = kind;
    return out;
}

}  // namespace

TEST(AttentionNowView, OnlyTheFirstItemTintsTheCard) {
    test::TempHome home;
    using K = AttentionKind;
    // Order decides, not urgency: calm ahead of needsConfirm still gives foam at 0.45, and an
    // empty list gets foam at 0.5.
    const struct {
        QList<K> items;
        PanelStyle::Tint accent;
    } cases[] = {
        {{}, {Color::foam(), 0.5}},
        {{K::needsConfirm, K::agentDone}, {Color::coral(), 1.0}},
        {{K::agentDone, K::needsConfirm}, {OrvikTheme::current().color(), 1.0}},
        {{K::quotaPressure}, {PanelStyle::systemOrange(), 1.0}},
        {{K::running}, {Color::foam(), 0.7}},
        {{K::connectorGap}, {PanelStyle::systemYellow(), 1.0}},
        {{K::calm, K::needsConfirm}, {Color::foam(), 0.45}},
    };
    for (const auto& c : cases) {
        QList<AttentionItem> items;
        for (const K kind : c.items) {
            items << item(kind);
        }
        EXPECT_EQ(AttentionNowView::accent(items), c.accent) << c.items.size();
    }
}

TEST(AttentionNowView, HeadlineAtMostThreeLinesExplanationTwo) {
    AttentionNowView view;
    const QString sentence = QStringLiteral("Claude Code 想在你的仓库里运行一条很长很长的命令，等你拍板。");
    view.setContent(sentence.repeated(6), sentence.repeated(6), {item(AttentionKind::needsConfirm)});
    view.resize(300, 400);
    view.show();
    // text() holds the laid-out lines joined by newlines, so counting the pieces counts the lines
    // shown.
    const QStringList headline = view.headline()->text().split('\n');
    const QStringList explain = view.explain()->text().split('\n');
    EXPECT_EQ(headline.size(), 3);
    EXPECT_TRUE(headline.last().endsWith(QChar(0x2026)));
    EXPECT_EQ(explain.size(), 2);
    EXPECT_TRUE(explain.last().endsWith(QChar(0x2026)));
}
