#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "companion/OrvikPersona.h"
#include "ui/PanelStyle.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QVBoxLayout;

namespace orvik {

class ClampedLabel;
class PetStore;

// The pet tab's "人设" card: the selected pet's character and its personalisation profile, and a form that
// edits the name, the character and the five profile texts through the store. The notes are shown, never
// edited. Only a custom pet's name and character are ever written. A change of pet closes the form unsaved.
class PetProfileCard : public QWidget, public Restylable {
    Q_OBJECT
public:
    static constexpr int kCharacterLines = 4;
    static inline const QString kHint =
        QStringLiteral("还没调教过 —— 点「编辑」改名字/性格，或对它说「以后毒舌点」「叫我老板」");

    // The form's single-line fields, top to bottom (the character field stands after the name).
    enum class Field { name, tone, userTitle, selfName, relationship, proactivity };

    explicit PetProfileCard(PetStore& store, QWidget* parent = nullptr);

    // A pet made by the user: its id begins with "custom-", or its tier is 2.
    static bool isCustom(const QString& id, qint64 tier);

    bool editing() const { return editing_; }
    // "编辑": the form, loaded from the store; "取消": back to the summary, nothing written.
    void toggleEditing();
    // "保存人设".
    void save();

    QLineEdit* field(Field which) const;
    QTextEdit* characterField() const { return character_; }
    QPushButton* editButton() const { return edit_; }
    QPushButton* studioButton() const { return studio_; }
    QPushButton* saveButton() const { return save_; }
    QLabel* hint() const { return hint_; }
    // The summary's rows as label and value, in order (the character is not a row).
    QList<QPair<QString, QString>> summaryRows() const;
    ClampedLabel* summaryCharacter() const { return summaryCharacter_; }

    void restyle() override;

signals:
    // "对话改…": the studio, to edit the selected pet by conversation.
    void studioEditRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void loadDrafts();
    void setEditing(bool editing);
    void personaChanged();
    void showBody();
    void rebuildSummary();

    QPointer<PetStore> store_;
    bool editing_ = false;
    QString shownPersonaId_;
    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QPushButton* studio_ = nullptr;
    QPushButton* edit_ = nullptr;
    QWidget* form_ = nullptr;
    QList<QLabel*> formLabels_;
    QList<QLineEdit*> lines_;  // in Field order
    QTextEdit* character_ = nullptr;
    QPushButton* save_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* hint_ = nullptr;
    QWidget* summary_ = nullptr;
    ClampedLabel* summaryCharacter_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QList<QPair<QString, QString>> rowTexts_;
};

}  // namespace orvik
