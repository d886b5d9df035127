#pragma once

#include <QString>

#include "studio/PetStudioCard.h"

class QPushButton;

namespace orvik {

class PetStudioSession;

// What the footer shows once the studio is done: for a new pet the birth note with "再造一只", which starts
// over in the same window; for an edit only "设定已保存。".
class PetStudioBirthPanel : public PetStudioCard {
    Q_OBJECT
public:
    static inline const QString kBorn = QStringLiteral("已诞生！它这会儿就在你桌面上");
    static inline const QString kSaved = QStringLiteral("设定已保存。");
    static inline const QString kAnother = QStringLiteral("再造一只");

    explicit PetStudioBirthPanel(PetStudioSession& session, QWidget* parent = nullptr);

    // Shows the panel while the session is done, with the content of its mode.
    void refresh();

    QWidget* createContent() const { return create_; }
    QWidget* editContent() const { return edit_; }
    QPushButton* anotherButton() const { return another_; }

private:
    PetStudioSession& session_;
    QWidget* create_ = nullptr;
    QWidget* edit_ = nullptr;
    QPushButton* another_ = nullptr;
};

}  // namespace orvik
