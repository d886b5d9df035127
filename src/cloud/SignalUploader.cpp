/*
 * Queues lines of agent signals and sends them to the cloud in batches. add() trims the queue to
 * its limits and starts drain() unless one is running; drain() loops until the queue is empty, so
 * lines added during an upload go with a later batch. The uploading_ flag keeps a second loop from
 * starting. Losses are counted by cause until report() logs and clears them, while lost_ keeps the
 * running total.
 */
#include "cloud/SignalUploader.h"

#include <QJsonDocument>
#include <QPointer>

#include "cloud/OrvikAPI.h"
#include "core/Diagnostics.h"
#include "platform/Clock.h"

namespace orvik {

namespace {

// A burst that goes on and on still says what it lost this often.
constexpr qint64 kReportEveryMs = 10000;

}  // namespace

SignalUploader::SignalUploader(OrvikAPI& api, QObject* parent) : SignalUploader(api, Limits{}, parent) {}

SignalUploader::SignalUploader(OrvikAPI& api, Limits limits, QObject* parent)
    : QObject(parent), api_(api), limits_(limits) {}

void SignalUploader::add(const QJsonArray& signalList) {
    if (signalList.isEmpty()) {
        return;
    }
    // Sizes summed per line slightly overstate the joined array: "[1,2]" and "[3]" count as 8
    // bytes, but "[1,2,3]" takes 7.
    const qint64 bytes = QJsonDocument(signalList).toJson(QJsonDocument::Compact).size();
    waiting_.push_back(Line{signalList, bytes});
    waitingSignals_ += signalList.size();
    waitingBytes_ += bytes;
    // The newest lines say most of what the agents are doing now.
    while (waiting_.size() > 1 &&
           (waitingSignals_ > limits_.waitingSignals || waitingBytes_ > limits_.waitingBytes)) {
        const Line& oldest = waiting_.front();
        waitingSignals_ -= oldest.signalList.size();
        waitingBytes_ -= oldest.bytes;
        overLimit_ += oldest.signalList.size();
        lost_ += oldest.signalList.size();
        waiting_.pop_front();
    }
    if (!uploading_) {
        drain();
    }
}

void SignalUploader::dropWaiting() {
    for (const Line& line : waiting_) {
        dropped_ += line.signalList.size();
        lost_ += line.signalList.size();
    }
    waiting_.clear();
    waitingSignals_ = 0;
    waitingBytes_ = 0;
    // While drain() runs, the report is left to it, since it reports once more when its loop ends.
    if (!uploading_) {
        report(true);
    }
}

QCoro::Task<> SignalUploader::drain() {
    uploading_ = true;
    const QPointer<SignalUploader> self(this);
    while (!waiting_.empty()) {
        // The session is read as each upload goes: one that ended while the lines waited takes them along.
        if (!api_.token()) {
            dropWaiting();
            break;
        }
        QJsonArray batch;
        qint64 bytes = 0;
        bool first = true;
        while (!waiting_.empty()) {
            const Line& next = waiting_.front();
            // The first line is taken whatever its size, or an oversized one would hold up the
            // queue for ever. With a limit of 1000 signals, lines of 600, 300 and 200 give a batch
            // of 900, and the third waits.
            if (!first && (batch.size() + next.signalList.size() > limits_.batchSignals ||
                           bytes + next.bytes > limits_.batchBytes)) {
                break;
            }
            first = false;
            for (const QJsonValue& signal : next.signalList) {
                batch.append(signal);
            }
            bytes += next.bytes;
            // Lowered before the wait below, so add() measures its limits against the waiting
            // lines alone, not the batch under way.
            waitingSignals_ -= next.signalList.size();
            waitingBytes_ -= next.bytes;
            waiting_.pop_front();
        }
        const Result<SignalsAnswer> sent = co_await api_.postSignals(batch);
        // The uploader may have been destroyed during the wait, so no member may be touched before
        // this check.
        if (!self) {
            co_return;
        }
        if (!sent) {
            failed_ += batch.size();
            lost_ += batch.size();
            failure_ = sent.error().message;
        }
        report(false);
    }
    uploading_ = false;
    report(true);
}

void SignalUploader::report(bool uploadsOver) {
    if (overLimit_ == 0 && failed_ == 0 && dropped_ == 0) {
        return;
    }
    const qint64 now = Clock::shared().nowMs();
    if (!uploadsOver && now - reportedAtMs_ < kReportEveryMs) {
        return;
    }
    reportedAtMs_ = now;
    QString text = QStringLiteral(
                       "agent signals not uploaded: %1 let go while too many waited, %2 in failed "
                       "uploads")
                       .arg(overLimit_)
                       .arg(failed_);
    // The failure text outlives the counts, so it is shown only beside failures not yet reported.
    if (failed_ > 0) {
        text += QStringLiteral(" (last failure: %1)").arg(failure_);
    }
    if (dropped_ > 0) {
        text += QStringLiteral(", %1 dropped with the cloud session they came in").arg(dropped_);
    }
    Diagnostics::line("HOOK", text);
    overLimit_ = 0;
    failed_ = 0;
    dropped_ = 0;
}

}  // namespace orvik
