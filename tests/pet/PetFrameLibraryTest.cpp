#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "pet/OrvikSprites.h"
#include "pet/PetFrameLibrary.h"
#include "support/Await.h"
#include "support/FrameSet.h"
#include "support/TempHome.h"

using namespace orvik;
using namespace std::chrono_literals;

namespace {

// Long enough for any machine, however busy: only a hang takes it.
constexpr auto kHang = 60s;

// A frame reader that counts the files it was asked for and holds each read until opened (or, so that
// nothing hangs for good, kHang has passed). Its state outlives it, for reads still running when a test ends.
class HeldReads {
public:
    PetFrameLibrary::FrameReader reader() const {
        return [state = state_](const QString& path, int maxSide) {
            ++state->started;
            {
                std::unique_lock lock(state->mutex);
                state->readers.insert(std::this_thread::get_id());
                state->opened.wait_for(lock, kHang, [&] { return state->open; });
            }
            QImage image = OrvikSprites::readFrame(path, maxSide);
            ++state->returned;
            return image;
        };
    }
    void open() {
        {
            const std::lock_guard lock(state_->mutex);
            state_->open = true;
        }
        state_->opened.notify_all();
    }
    int started() const { return state_->started; }
    int returned() const { return state_->returned; }
    // Whether a read ran on the thread `id`.
    bool readOn(std::thread::id id) const {
        const std::lock_guard lock(state_->mutex);
        return state_->readers.count(id) > 0;
    }

private:
    struct State {
        std::atomic<int> started{0};
        std::atomic<int> returned{0};
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        std::set<std::thread::id> readers;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The decode threads cut to a number for one test, and given back after.
class DecodeThreads {
public:
    explicit DecodeThreads(int count) : before_(PetFrameLibrary::decodeThreads().maxThreadCount()) {
        PetFrameLibrary::decodeThreads().setMaxThreadCount(count);
    }
    ~DecodeThreads() { PetFrameLibrary::decodeThreads().setMaxThreadCount(before_); }

private:
    int before_;
};

}  // namespace

// A load asked for while an earlier one of the same pet is still reading: the earlier one's frames that had
// not begun are never read, the newer one reads every frame, and its caller is answered once.
TEST(PetFrameLibrary, ANewerLoadSkipsTheOlderOnesFrames) {
    test::TempHome home;
    const QString pet = QStringLiteral("custom-twice");
    test::writeFrameSet(home, pet, "idle", 12);
    const DecodeThreads threads(2);
    HeldReads reads;
    PetFrameLibrary library(reads.reader());
    QObject context;
    int answered = 0;
    library.load(pet, &context, [&answered] { ++answered; });
    // Both threads are in a read of the first load, held.
    ASSERT_TRUE(test::spinUntil([&] { return reads.started() == 2; }, kHang));
    library.load(pet, &context, [&answered] { ++answered; });
    reads.open();

    ASSERT_TRUE(test::spinUntil(
        [&] { return library.holdsFrames(pet) && library.frames(pet, "idle").size() == 12; }, kHang));
    // Until the threads are idle again, a skipped frame could still be started.
    ASSERT_TRUE(PetFrameLibrary::decodeThreads().waitForDone(int(std::chrono::milliseconds(kHang).count())));
    EXPECT_EQ(reads.started(), 2 + 12) << "the two reads under way, then the newer load's frames";
    EXPECT_EQ(answered, 1);
}

// Callers that ask for the same pet while its frames are read are all answered once the first frames are in:
// each with the last answer it asked for, and none that is gone.
TEST(PetFrameLibrary, EveryCallerWaitingForAPetIsAnswered) {
    test::TempHome home;
    const QString pet = QStringLiteral("custom-shared");
    test::writeFrameSet(home, pet, "idle", 8);
    HeldReads reads;
    PetFrameLibrary library(reads.reader());
    QObject panel;
    QObject desktop;
    auto gone = std::make_unique<QObject>();
    QStringList answers;
    library.load(pet, &panel, [&answers] { answers << "panel, first asked"; });
    ASSERT_TRUE(test::spinUntil([&] { return reads.started() > 0; }, kHang));
    library.load(pet, &desktop, [&answers] { answers << "desktop"; });
    library.load(pet, gone.get(), [&answers] { answers << "gone"; });
    library.load(pet, &panel, [&answers] { answers << "panel, asked again"; });
    gone.reset();
    reads.open();

    ASSERT_TRUE(test::spinUntil(
        [&] { return library.holdsFrames(pet) && library.frames(pet, "idle").size() == 8; }, kHang));
    answers.sort();
    EXPECT_EQ(answers, QStringList({"desktop", "panel, asked again"}));
}

// A library that goes waits for the frames it is reading, since its reader may not outlive it; it does not
// wait for another library's, which may take long (a scene closed while another pet's large frames decode).
TEST(PetFrameLibrary, ALibraryWaitsForItsOwnReadsWhenItGoes) {
    test::TempHome home;
    test::writeFrameSet(home, "custom-staying", "idle", 1);
    test::writeFrameSet(home, "custom-going", "idle", 1);
    const DecodeThreads threads(2);
    HeldReads stayingReads;
    HeldReads goingReads;
    auto staying = std::make_unique<PetFrameLibrary>(stayingReads.reader());
    auto going = std::make_unique<PetFrameLibrary>(goingReads.reader());
    QObject context;
    staying->load("custom-staying", &context, [] {});
    going->load("custom-going", &context, [] {});
    ASSERT_TRUE(
        test::spinUntil([&] { return stayingReads.started() == 1 && goingReads.started() == 1; }, kHang));

    // The going library's read ends a while after the library is told to go.
    std::thread opener([&goingReads] {
        std::this_thread::sleep_for(300ms);
        goingReads.open();
    });
    going.reset();
    const int goingReturned = goingReads.returned();
    const int stayingReturned = stayingReads.returned();
    opener.join();
    EXPECT_EQ(goingReturned, 1) << "the library went while its read was under way";
    EXPECT_EQ(stayingReturned, 0) << "the library waited for another library's read";

    stayingReads.open();
    staying.reset();
    EXPECT_EQ(stayingReads.returned(), 1);
}

// Until a load holds the pet's first frames, a scene asking for them (shown at once, with its stand-in) gets
// none and no file is read on its thread; the frames are there once they are in.
TEST(PetFrameLibrary, NoFrameIsReadHereWhileALoadIsOnItsWay) {
    test::TempHome home;
    const QString pet = QStringLiteral("custom-coming");
    test::writeFrameSet(home, pet, "idle", 3);
    test::writeFrameSet(home, pet, "wave", 2);
    HeldReads reads;
    PetFrameLibrary library(reads.reader());
    QObject context;
    bool answered = false;
    library.load(pet, &context, [&answered] { answered = true; });
    ASSERT_TRUE(test::spinUntil([&] { return reads.started() > 0; }, kHang));
    EXPECT_TRUE(library.frames(pet, "idle").isEmpty());
    EXPECT_EQ(library.frameCount(pet, "idle"), 0);
    EXPECT_EQ(library.frameCount(pet, "wave"), 0);
    EXPECT_FALSE(library.holdsFrames(pet));
    // The load's own reads may go on starting meanwhile, on the decode threads.
    EXPECT_FALSE(reads.readOn(std::this_thread::get_id())) << "a frame was read on the asking thread";
    reads.open();

    ASSERT_TRUE(test::spinUntil([&] { return answered; }, kHang));
    // The answer comes with the first frames; the rest of the set follows.
    ASSERT_TRUE(test::spinUntil([&] { return library.frames(pet, "idle").size() == 3; }, kHang));
    ASSERT_TRUE(test::spinUntil([&] { return library.frameCount(pet, "wave") == 2; }, kHang));
}
