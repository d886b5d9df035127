/*
 * Checks which frame sets a pet is expected to have and which of them are complete on disk. The
 * expected names come from the actions with a prompt in the saved manifest, or are five defaults
 * when that yields none. Missing sets are the expected names less the complete ones, so a complete
 * set that no pack names appears in one list and not in the other.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "pet/FrameSetInventory.h"
#include "pet/PetPackStore.h"
#include "support/FrameSet.h"
#include "support/TempHome.h"

using namespace orvik;

namespace {

void writeFrames(test::TempHome& home, const QString& persona, const QString& set, int count,
                 const QString& pattern = "%1.png") {
    test::writeFrames(home, persona, set, test::numberedFrames(count, pattern));
}

// Only the id, frame set and prompt matter to these cases; the id doubles as the label.
PetPack::Action inventoryAction(const QString& id, const QString& frameSet, std::optional<QString> prompt) {
    return PetPack::Action{id, id, frameSet, false, {}, prompt, {}};
}

}  // namespace

TEST(FrameSetInventory, ExpectedFrameSets) {
    test::TempHome home;
    const QStringList defaults{"alert", "celebrate", "greet", "idle", "sleep"};
    EXPECT_EQ(FrameSetInventory::expectedFrameSets("custom-none"), defaults);
    // An id that would lead out of the pets folder counts as a pet without a manifest, so the
    // defaults apply.
    EXPECT_EQ(FrameSetInventory::expectedFrameSets("../x"), defaults);

    struct Case {
        const char* name;
        QList<PetPack::Action> actions;
        QStringList expected;
    };
    // A blank prompt counts as none, and a blank frame set is dropped. Names are trimmed before
    // they are merged and sorted: "wave ", "wave" and "idle" give idle, wave.
    const Case cases[] = {
        {"no prompts",
         {inventoryAction("a", "a", std::nullopt), inventoryAction("b", "b", QString(" \n"))},
         defaults},
        {"trimmed duplicates",
         {inventoryAction("w1", "wave ", QString("p")), inventoryAction("w2", "wave", QString("p")),
          inventoryAction("i", "idle", QString("p"))},
         {"idle", "wave"}},
        {"later prompt counts",
         {inventoryAction("s1", "sit", std::nullopt), inventoryAction("s2", "sit", QString("sits")),
          inventoryAction("e", " ", QString("p"))},
         {"sit"}},
        {"unsafe names are absent",
         {inventoryAction("a", "../up", QString("p")), inventoryAction("b", "a/b", QString("p")),
          inventoryAction("c", "zz", QString("p"))},
         {"zz"}},
    };
    for (const auto& c : cases) {
        PetPack pack;
        pack.actions = c.actions;
        // Each case replaces the manifest of the same pet, so an answer kept from the case before
        // would fail.
        ASSERT_TRUE(PetPackStore::save(pack, "custom-p"));
        EXPECT_EQ(FrameSetInventory::expectedFrameSets("custom-p"), c.expected) << c.name;
    }
}

TEST(FrameSetInventory, CompletenessOnDisk) {
    test::TempHome home;
    const QString p = "custom-q";
    EXPECT_TRUE(FrameSetInventory::completedFrameSetsOnDisk(p).isEmpty());
    EXPECT_EQ(FrameSetInventory::missingFrameSets(p), FrameSetInventory::expectedFrameSets(p));

    // Eight frames are the border: idle passes, while sleep has seven and its text file does not
    // make up the eighth. The upper-case extension keeps greet from counting although it has eight
    // files.
    writeFrames(home, p, "idle", 8);
    writeFrames(home, p, "sleep", 7);
    writeFrames(home, p, "sleep", 1, "notes%1.txt");
    writeFrames(home, p, "greet", 8, "%1.PNG");
    writeFrames(home, p, "old-set", 9);          // not named by any pack
    writeFrames(home, p, "shy", 8, ".f%1.png");  // hidden frame files count
    writeFrames(home, p, ".idle.baking", 8);     // a bake cut short: no frame set
    writeFrames(home, p, ".hidden", 8);
    home.write(".orvik/pets/custom-q/alert", "a plain file");
    writeFrames(home, p, "celebrate/nested", 8);  // frames one level too deep

    EXPECT_EQ(FrameSetInventory::completedFrameSetsOnDisk(p), (QStringList{"idle", "old-set", "shy"}));
    EXPECT_EQ(FrameSetInventory::missingFrameSets(p), (QStringList{"alert", "celebrate", "greet", "sleep"}));
    EXPECT_TRUE(FrameSetInventory::isFrameSetComplete(p, "idle"));
    EXPECT_FALSE(FrameSetInventory::isFrameSetComplete(p, "sleep"));
    EXPECT_FALSE(FrameSetInventory::isFrameSetComplete(p, ".."));
    // Set names are matched with their case.
    EXPECT_FALSE(FrameSetInventory::isFrameSetComplete(p, "Idle"));
}
