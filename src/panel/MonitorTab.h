#pragma once

#include <QScrollArea>

#include "ui/PanelStyle.h"

class QVBoxLayout;

namespace orvik {

class PetStore;

// The monitor tab: what the coding agents need from the user and how much of their allowance is spent, in a
// scrolling column. Its cards are added to `column()`.
class MonitorTab : public QScrollArea, public Restylable {
    Q_OBJECT
public:
    explicit MonitorTab(PetStore& store, QWidget* parent = nullptr);

    QVBoxLayout* column() const { return column_; }

    void restyle() override;

private:
    QVBoxLayout* column_ = nullptr;
};

}  // namespace orvik
