#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/ImageFile.h"
#include "platform/TurnGate.h"

using namespace orvik;
using namespace std::chrono_literals;

namespace {

// Long enough for any machine, however busy: only a hang takes it.
constexpr auto kHang = 60s;

// Callers of a gate, each on a thread of its own, that note when their turn came and keep it until let go.
class Callers {
public:
    explicit Callers(TurnGate& gate) : gate_(gate) {}
    ~Callers() {
        letAllGo();
        for (std::thread& t : threads_) {
            t.join();
        }
    }

    // Another caller comes to the gate; returns once it has noted its turn or is waiting (so callers let
    // through one after another note their turns in that order).
    void come() {
        const int index = int(threads_.size());
        const int waitingBefore = gate_.waiting();
        threads_.emplace_back([this, index] {
            const TurnGate::Turn turn(gate_);
            std::unique_lock lock(mutex_);
            entered_.push_back(index);
            changed_.notify_all();
            changed_.wait_for(lock, kHang, [&] { return all_ || letGo_.count(index) > 0; });
        });
        waitFor([&] { return gate_.waiting() > waitingBefore || hasEntered(index); });
    }
    void letGo(int index) {
        const std::lock_guard lock(mutex_);
        letGo_.insert(index);
        changed_.notify_all();
    }
    void letAllGo() {
        const std::lock_guard lock(mutex_);
        all_ = true;
        changed_.notify_all();
    }
    // The callers in the order their turns came, once `count` have had one.
    std::vector<int> entered(size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kHang, [&] { return entered_.size() >= count; });
        return entered_;
    }

private:
    bool hasEntered(int index) {
        const std::lock_guard lock(mutex_);
        return std::find(entered_.begin(), entered_.end(), index) != entered_.end();
    }
    template <typename Condition>
    static void waitFor(Condition condition) {
        const auto until = std::chrono::steady_clock::now() + kHang;
        while (!condition() && std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
    }

    TurnGate& gate_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> entered_;
    std::set<int> letGo_;
    bool all_ = false;
};

QByteArray png(QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace

// Two at a time, and whoever came first goes first: a caller that waits is never passed by one that came
// after it, whichever turn ends.
TEST(TurnGate, LetsAFewThroughAtOnceInTheOrderTheyCame) {
    TurnGate gate(2);
    Callers callers(gate);
    for (int i = 0; i < 6; ++i) {
        callers.come();
    }
    EXPECT_EQ(gate.holding(), 2);
    EXPECT_EQ(gate.waiting(), 4);
    EXPECT_EQ(callers.entered(2), std::vector<int>({0, 1}));

    callers.letGo(1);
    EXPECT_EQ(callers.entered(3), std::vector<int>({0, 1, 2}));
    callers.letGo(0);
    EXPECT_EQ(callers.entered(4), std::vector<int>({0, 1, 2, 3}));
    // One turn ends at a time: two callers let through at once race each other to say so.
    callers.letGo(3);
    EXPECT_EQ(callers.entered(5), std::vector<int>({0, 1, 2, 3, 4}));
    callers.letGo(2);
    EXPECT_EQ(callers.entered(6), std::vector<int>({0, 1, 2, 3, 4, 5}));
    callers.letAllGo();
}

// A reader per core (eight here) would take up to eight times a reader's limit: the readers that run at
// once may take 2 GB together, and a read waits for its turn.
TEST(ImageFileReaders, TheirLimitsAddUpToAtMostTwoGigabytes) {
    TurnGate& turns = ImageFile::readerTurns();
    ASSERT_EQ(turns.holding() + turns.waiting(), 0);
    {
        Callers readers(turns);
        for (int i = 0; i < 8; ++i) {
            readers.come();
        }
        EXPECT_GE(turns.holding(), 1);
        EXPECT_LE(turns.holding() * ImageFile::kReaderAddressSpace, qint64(2) << 30)
            << turns.holding() << " readers at once";
    }

    // Every turn taken: a read waits, and goes once a turn is free.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("picture.png"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png(QSize(40, 30)));
    }
    Callers holders(turns);
    for (int i = 0; i < turns.atOnce(); ++i) {
        holders.come();
    }
    std::atomic<bool> read{false};
    std::optional<ImageFile::Picture> picture;
    std::thread reader([&] {
        picture = ImageFile::read(path);
        read = true;
    });
    const auto until = std::chrono::steady_clock::now() + kHang;
    while (turns.waiting() == 0 && !read && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(read) << "a reader ran with every turn taken";
    EXPECT_EQ(turns.waiting(), 1);
    holders.letAllGo();
    reader.join();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->image.size(), QSize(40, 30));
}
