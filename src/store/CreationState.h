/*
 * Carries the progress of a pet creation from the jobs that write it to the views that show it.
 * Each setter stores one field and emits that field's signal, with no check of the others. Between
 * two setter calls a view can therefore see a new value beside an old one, and the writer has to
 * choose an order that makes sense at each step. Optional fields use an empty optional for
 * "nothing to show".
 */
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "jobs/GenOutcome.h"
#include "store/Observed.h"

namespace orvik {

// A pet creation as the user follows it: the styled preview, the image approval, progress, the frame sets
// done and how the last job ended. The pet maker's jobs write it; the views read it. Main thread only.
class CreationState : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<QString> previewStyled READ previewStyled WRITE setPreviewStyled NOTIFY
                   previewStyledChanged)
    Q_PROPERTY(bool awaitingImageApproval READ awaitingImageApproval WRITE setAwaitingImageApproval NOTIFY
                   awaitingImageApprovalChanged)
    Q_PROPERTY(std::optional<orvik::GenOutcome> genOutcome READ genOutcome WRITE setGenOutcome NOTIFY
                   genOutcomeChanged)
    Q_PROPERTY(QStringList genCompletedSets READ genCompletedSets WRITE setGenCompletedSets NOTIFY
                   genCompletedSetsChanged)
    Q_PROPERTY(
        std::optional<QString> genProgress READ genProgress WRITE setGenProgress NOTIFY genProgressChanged)
    Q_PROPERTY(double genFraction READ genFraction WRITE setGenFraction NOTIFY genFractionChanged)
    Q_PROPERTY(std::optional<QString> genError READ genError WRITE setGenError NOTIFY genErrorChanged)

public:
    explicit CreationState(QObject* parent = nullptr) : QObject(parent) {}

    const std::optional<QString>& previewStyled() const { return previewStyled_; }
    bool awaitingImageApproval() const { return awaitingImageApproval_; }
    const std::optional<GenOutcome>& genOutcome() const { return genOutcome_; }
    const QStringList& genCompletedSets() const { return genCompletedSets_; }
    const std::optional<QString>& genProgress() const { return genProgress_; }
    double genFraction() const { return genFraction_; }
    const std::optional<QString>& genError() const { return genError_; }

    // assignAndNotify deduces T from both the field and the value, so their types must match
    // exactly. The optional parameter sees to that: a plain QString given to this setter is
    // wrapped first, whereas passing one straight to assignAndNotify would not compile.
    void setPreviewStyled(const std::optional<QString>& v) {
        assignAndNotify(this, previewStyled_, v, &CreationState::previewStyledChanged);
    }
    void setAwaitingImageApproval(bool v) {
        assignAndNotify(this, awaitingImageApproval_, v, &CreationState::awaitingImageApprovalChanged);
    }
    // Nothing here resets the outcome when another field changes; it stays until a writer passes
    // std::nullopt.
    void setGenOutcome(const std::optional<GenOutcome>& v) {
        assignAndNotify(this, genOutcome_, v, &CreationState::genOutcomeChanged);
    }
    // Replaces the whole list. To add one finished set, copy the current list, append to the copy
    // and pass it in: a list of two sets becomes three with a single signal.
    void setGenCompletedSets(const QStringList& v) {
        assignAndNotify(this, genCompletedSets_, v, &CreationState::genCompletedSetsChanged);
    }
    void setGenProgress(const std::optional<QString>& v) {
        assignAndNotify(this, genProgress_, v, &CreationState::genProgressChanged);
    }
    // Keeps the value exactly as given: no range is enforced, and a smaller fraction than the last
    // is accepted.
    void setGenFraction(double v) {
        assignAndNotify(this, genFraction_, v, &CreationState::genFractionChanged);
    }
    // Pass std::nullopt to clear the error. An empty string is still a value, so has_value() would
    // stay true.
    void setGenError(const std::optional<QString>& v) {
        assignAndNotify(this, genError_, v, &CreationState::genErrorChanged);
    }

signals:
    void previewStyledChanged();
    void awaitingImageApprovalChanged();
    void genOutcomeChanged();
    void genCompletedSetsChanged();
    void genProgressChanged();
    void genFractionChanged();
    void genErrorChanged();

private:
    std::optional<QString> previewStyled_;
    bool awaitingImageApproval_ = false;
    std::optional<GenOutcome> genOutcome_;
    QStringList genCompletedSets_;
    std::optional<QString> genProgress_;
    // Has no empty state, so 0 before the first write looks the same as a written 0.
    double genFraction_ = 0;
    std::optional<QString> genError_;
};

}  // namespace orvik
