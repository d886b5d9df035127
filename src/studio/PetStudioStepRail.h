#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;

namespace orvik {

// The five steps of making a pet, in order; the raw value is the position.
enum class PetStudioStep { photo = 0, chat = 1, confirm = 2, actions = 3, born = 4 };

// The studio's progress rail (create mode): each step with its symbol and title, the ones before the current
// step checked off, the current one on a tinted capsule.
class PetStudioStepRail : public QWidget {
    Q_OBJECT
public:
    enum class State { done, current, upcoming };

    struct StepInfo {
        PetStudioStep step;
        QString title;
        QString symbol;  // while the step is not done
    };
    static const QList<StepInfo>& steps();
    static inline const QString kDoneSymbol = QStringLiteral("checkmark.circle.fill");

    explicit PetStudioStepRail(QWidget* parent = nullptr);

    void setCurrent(PetStudioStep step);
    PetStudioStep current() const { return current_; }
    State state(PetStudioStep step) const;
    // The symbol the step shows now.
    QString shownSymbol(PetStudioStep step) const;

private:
    class Item;
    void restyle(bool animated);

    PetStudioStep current_ = PetStudioStep::photo;
    QList<Item*> items_;
};

}  // namespace orvik
