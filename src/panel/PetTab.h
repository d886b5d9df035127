#pragma once

#include <QPointer>
#include <QScrollArea>

#include "ui/PanelStyle.h"

class QVBoxLayout;

namespace orvik {

class ActToggle;
class GrowthView;
class PetStore;

// The pet tab: the pet's needs and the permission-guard switch, in a scrolling column.
class PetTab : public QScrollArea, public Restylable {
    Q_OBJECT
public:
    explicit PetTab(PetStore& store, QWidget* parent = nullptr);

    GrowthView* growth() const { return growth_; }
    ActToggle* guardSwitch() const { return guard_; }
    QVBoxLayout* column() const { return column_; }

    void restyle() override;

private:
    QPointer<PetStore> store_;
    QVBoxLayout* column_ = nullptr;
    GrowthView* growth_ = nullptr;
    ActToggle* guard_ = nullptr;
};

}  // namespace orvik
