#pragma once

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QObject>
#include <QString>
#include <deque>

namespace orvik {

class OrvikAPI;

// Agent signals on their way to the cloud, one upload at a time. The hooks hand over lines by the hundred a
// second when an agent is busy; an exchange per line would line up thousands ahead of the user's own
// requests to the same server. A line that comes while an upload is under way waits here and goes with the
// others waiting, in order and each line whole, in the next upload. What waits is bounded: past the bound
// the oldest lines are let go. A line goes only under the cloud session it came in: without a session when
// its upload is due, or after the account changed, what waits is dropped. Signals let go, dropped, or lost
// with a failed upload, are counted in the debug log. Main thread only.
class SignalUploader : public QObject {
    Q_OBJECT
public:
    struct Limits {
        qsizetype waitingSignals = 10000;
        qint64 waitingBytes = 8LL << 20;
        // One upload: whole lines up to these, and always at least one line.
        qsizetype batchSignals = 1000;
        qint64 batchBytes = 1LL << 20;
    };

    // Uploads through `api`, which must outlive the uploader.
    explicit SignalUploader(OrvikAPI& api, QObject* parent = nullptr);
    SignalUploader(OrvikAPI& api, Limits limits, QObject* parent = nullptr);

    // Uploads one line's signals as they are: at once when no upload is under way, else with the next.
    void add(const QJsonArray& signalList);
    // The account changed (a sign-out, another sign-in): what waits came in under the session before and is
    // dropped. An upload already under way is not recalled.
    void dropWaiting();

    bool uploading() const { return uploading_; }
    qsizetype waitingLines() const { return qsizetype(waiting_.size()); }
    // Signals that never reached the cloud so far: let go or dropped while waiting, or in an upload that
    // failed.
    qint64 lost() const { return lost_; }

private:
    struct Line {
        QJsonArray signalList;
        qint64 bytes = 0;
    };
    QCoro::Task<> drain();
    // Logs what was lost since the last report: when the uploads are over, else at most every few seconds.
    void report(bool uploadsOver);

    OrvikAPI& api_;
    Limits limits_;
    std::deque<Line> waiting_;
    qsizetype waitingSignals_ = 0;
    qint64 waitingBytes_ = 0;
    bool uploading_ = false;
    qint64 lost_ = 0;
    // Not reported yet.
    qint64 overLimit_ = 0;
    qint64 failed_ = 0;
    qint64 dropped_ = 0;
    QString failure_;
    qint64 reportedAtMs_ = 0;
};

}  // namespace orvik
