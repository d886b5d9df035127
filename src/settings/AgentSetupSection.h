#pragma once

#include <QPointer>
#include <QString>
#include <optional>

#include "core/Result.h"
#include "settings/AgentSetupGuide.h"
#include "settings/FormSection.h"

class QPushButton;

namespace orvik {

class PetStore;
class ToneLabel;

// One coding agent on the agents page: whether it is installed, the usage read for it, whether our hook is in
// its configuration, and the buttons that write or remove the hook. Opening the page changes no file; only
// the buttons do, and their result line is judged by reading the hook state back.
class AgentSetupSection : public FormSection {
    Q_OBJECT
public:
    AgentSetupSection(PetStore& store, const AgentSetupGuide& guide, QWidget* parent = nullptr);

    // Shows the agent as now described (the page hands a fresh guide on every change of the store).
    void setGuide(const AgentSetupGuide& guide);
    const AgentSetupGuide& guide() const { return guide_; }

    // Some usage has been read: tokens in the 5-hour window, a live limit or tokens this week.
    static bool usageOK(const std::optional<DetectedAgent>& agent);
    // The "用量" row: the live limit's share of the window with the window's tokens, else the window's
    // tokens, else "有记录" (only the week is known), else "暂无". A live share that is not a number is
    // passed over.
    static QString usageText(const std::optional<DetectedAgent>& agent);
    // The hint under the section.
    static QString hintFooter(bool presentOnDisk, bool usageOK);

    bool hookOn() const;
    QString hookPath() const;
    // Writes (true) or removes (false) the hook through the store; the connector's outcome.
    Result<void> setEvents(bool on);
    // The result line of the last write or remove; none before the first.
    const std::optional<QString>& note() const { return note_; }

    // The buttons' actions: the hook changed, then the note from the state read back.
    void writeHook();
    void removeHook();

private:
    void refresh();

    QPointer<PetStore> store_;
    AgentSetupGuide guide_;
    std::optional<QString> note_;
    ToneLabel* installed_ = nullptr;
    ToneLabel* usage_ = nullptr;
    ToneLabel* hook_ = nullptr;
    QPushButton* write_ = nullptr;
    QPushButton* remove_ = nullptr;
    ToneLabel* noteLabel_ = nullptr;
};

}  // namespace orvik
