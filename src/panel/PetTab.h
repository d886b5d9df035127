#pragma once

#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <optional>

#include "core/CloudRecords.h"
#include "ui/PanelStyle.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orvik {

class ActToggle;
class GrowthView;
class PersonaBar;
class PetProfileCard;
class PetStore;

// The pet tab, in a scrolling column: a hint while a need runs low, the care buttons, the needs card, the
// persona bar, the profile card, the permission-guard switch and a button that brings the desktop pet back.
class PetTab : public QScrollArea, public Restylable {
    Q_OBJECT
public:
    static constexpr double kLowNeed = 20;

    explicit PetTab(PetStore& store, QWidget* parent = nullptr);

    // The hint for the first low need of energy, belly and affinity (at or below 20); none when all are
    // higher. The bond is not looked at.
    static std::optional<QString> needHint(const Needs& needs);

    QLabel* hint() const { return hint_; }
    QPushButton* petButton() const { return pet_; }
    QPushButton* feedButton() const { return feed_; }
    QPushButton* restButton() const { return rest_; }
    QPushButton* showPetButton() const { return showPet_; }
    GrowthView* growth() const { return growth_; }
    PersonaBar* personaBar() const { return personas_; }
    PetProfileCard* profileCard() const { return profile_; }
    ActToggle* guardSwitch() const { return guard_; }
    QVBoxLayout* column() const { return column_; }

    void restyle() override;

signals:
    void createStudioRequested();
    void studioEditRequested();

private:
    void showNeeds();

    QPointer<PetStore> store_;
    QVBoxLayout* column_ = nullptr;
    QLabel* hint_ = nullptr;
    QWidget* careRow_ = nullptr;
    QPushButton* pet_ = nullptr;
    QPushButton* feed_ = nullptr;
    QPushButton* rest_ = nullptr;
    GrowthView* growth_ = nullptr;
    PersonaBar* personas_ = nullptr;
    PetProfileCard* profile_ = nullptr;
    ActToggle* guard_ = nullptr;
    QPushButton* showPet_ = nullptr;
};

}  // namespace orvik
