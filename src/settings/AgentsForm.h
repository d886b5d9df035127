#pragma once

#include <QList>
#include <QPointer>

#include "settings/SettingsForm.h"

namespace orvik {

class AgentSetupSection;
class PetStore;

// The agents page: what the scan reads, a deep rescan on request, and one section per guided coding agent
// (Claude Code, Codex, Cursor) with its install, usage and hook state. The sections follow the store's
// detected agents and hook flags as they change.
class AgentsForm : public SettingsForm {
    Q_OBJECT
public:
    explicit AgentsForm(PetStore& store, QWidget* parent = nullptr);

    const QList<AgentSetupSection*>& sections() const { return sections_; }

    // The rescan button: a deep scan of the agents' logs, started and left to report through the store.
    void rescan();

private:
    void refresh();

    QPointer<PetStore> store_;
    QList<AgentSetupSection*> sections_;
};

}  // namespace orvik
