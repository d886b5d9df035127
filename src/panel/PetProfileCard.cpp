/*
 * Shows the active pet's character and manner of speaking, and lets the user edit them in a form.
 * The card has three bodies, a form, a hint and a summary, and showBody picks exactly one from
 * editing_ and from whether the store holds anything to show. Opening the form copies the store's
 * values into the fields; save trims them, writes them back through the store and closes the form.
 * Signals from the store lead back to showBody, which leaves the fields alone, so a draft survives
 * them unless the active pet changes.
 */
#include "panel/PetProfileCard.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/SymbolIcons.h"
#include "store/PetStore.h"
#include "ui/ClampedLabel.h"
#include "ui/DiscardLater.h"

namespace orvik {

namespace {

// Used both in the inputs' style sheet and in the height of the character field, which must agree
// or its last line is cut or leaves a gap.
constexpr int kFieldPadding = 6;
constexpr int kRowLabelWidth = 44;
constexpr int kMinCharacterLines = 3;
constexpr int kMaxCharacterLines = 6;

// The position of a label is also that of its input in lines_, which field() looks up by the
// number of a Field value. Reordering one without the other would put texts under the wrong
// caption.
const char* const kLineLabels[] = {"名字", "语气", "怎么称呼你", "自称", "关系", "主动性"};
const QString kCharacterLabel = QStringLiteral("角色设定（驱动对话）");

// The rules are tied to a widget type so that they stay on the input itself. Without a selector
// they would also reach its children, such as the text field's scroll bar.
QString inputStyle(const QWidget& reference, const char* type) {
    return QStringLiteral(
               "%1 { background: %2; color: %3; border: none; border-radius: 6px; padding: %4px; }")
        .arg(QLatin1String(type), PanelStyle::css(PanelStyle::resolve(Color::foam(), reference, 0.1)),
             PanelStyle::css(PanelStyle::resolve(Color::foam(), reference)), QString::number(kFieldPadding));
}

// Changes one role in a copy of the input's palette, so its other colours stay as they are.
void setPlaceholderColor(QWidget* input, const QColor& color) {
    QPalette palette = input->palette();
    palette.setColor(QPalette::PlaceholderText, color);
    input->setPalette(palette);
}

}  // namespace

// Either sign is enough: "custom-7" is custom at any tier, and a pet of tier 2 is custom whatever
// its id. An id "abc" at tier 3 is not.
bool PetProfileCard::isCustom(const QString& id, qint64 tier) {
    return id.startsWith(QLatin1String("custom-")) || tier == 2;
}

// Builds all three bodies once; later they are only shown, hidden or refilled. The signals are
// connected before the closing calls, which set the first state and the look.
PetProfileCard::PetProfileCard(PetStore& store, QWidget* parent) : QWidget(parent), store_(&store) {
    setObjectName(QStringLiteral("petProfileCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(9, 9, 9, 9);
    column->setSpacing(5);

    auto* header = new QHBoxLayout;
    header->setSpacing(5);
    icon_ = new QLabel(this);
    title_ = PanelStyle::plainLabel(this);
    title_->setText(QStringLiteral("人设"));
    studio_ = new QPushButton(QStringLiteral("对话改…"), this);
    studio_->setToolTip(QStringLiteral("打开独立对话窗，用聊天改性格/称呼等"));
    edit_ = new QPushButton(QStringLiteral("编辑"), this);
    header->addWidget(icon_);
    header->addWidget(title_);
    header->addStretch(1);
    header->addWidget(studio_);
    header->addWidget(edit_);
    column->addLayout(header);

    form_ = new QWidget(this);
    auto* form = new QVBoxLayout(form_);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(5);
    // Puts a caption over an input and adds it to the form. The captions are also kept in
    // formLabels_, so that restyle can reach them.
    const auto addField = [&](const QString& label, QWidget* input) {
        auto* stack = new QVBoxLayout;
        stack->setSpacing(3);
        QLabel* caption = PanelStyle::plainLabel(form_);
        caption->setText(label);
        formLabels_ << caption;
        stack->addWidget(caption);
        stack->addWidget(input);
        form->addLayout(stack);
    };
    // The inputs are made in label order but placed further down, since the character field goes
    // between the name and the rest.
    for (const char* label : kLineLabels) {
        auto* line = new QLineEdit(form_);
        line->setPlaceholderText(QString::fromUtf8(label));
        line->setFrame(false);
        lines_ << line;
    }
    character_ = new QTextEdit(form_);
    character_->setObjectName(QStringLiteral("characterField"));
    // Pasted text loses its formatting, which fits save, where only the plain text is read.
    character_->setAcceptRichText(false);
    character_->setPlaceholderText(kCharacterLabel);
    character_->setFrameShape(QFrame::NoFrame);
    character_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    character_->setLineWrapMode(QTextEdit::WidgetWidth);
    // With the horizontal scroll bar off, a long run without spaces has to break inside a word or
    // its end could not be seen.
    character_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The height handler below divides the document's height by the line height, so a margin would
    // count as text. At 15 pixels a line, three lines are 45 and give 3; with a margin of 4 above
    // and below they would be 53 and round up to 4.
    character_->document()->setDocumentMargin(0);
    addField(QString::fromUtf8(kLineLabels[0]), lines_[0]);
    addField(kCharacterLabel, character_);
    for (size_t i = 1; i < std::size(kLineLabels); ++i) {
        addField(QString::fromUtf8(kLineLabels[i]), lines_[qsizetype(i)]);
    }
    auto* saveRow = new QHBoxLayout;
    saveRow->addStretch(1);
    save_ = new QPushButton(QStringLiteral("保存人设"), form_);
    saveRow->addWidget(save_);
    form->addLayout(saveRow);
    note_ = PanelStyle::plainLabel(form_);
    note_->setText(QStringLiteral("保存后立即生效。也可在对话里说「以后毒舌点」等（需联网解析）。"));
    note_->setWordWrap(true);
    form->addWidget(note_);
    column->addWidget(form_);

    hint_ = PanelStyle::plainLabel(this, QStringLiteral("profileHint"));
    hint_->setText(kHint);
    hint_->setWordWrap(true);
    column->addWidget(hint_);

    summary_ = new QWidget(this);
    auto* summary = new QVBoxLayout(summary_);
    summary->setContentsMargins(0, 0, 0, 0);
    summary->setSpacing(5);
    summaryCharacter_ = new ClampedLabel(kCharacterLines, summary_);
    summaryCharacter_->setObjectName(QStringLiteral("summaryCharacter"));
    summary->addWidget(summaryCharacter_);
    // The rows have a layout apart from the character text, so rebuildSummary can empty it without
    // touching that label.
    rows_ = new QVBoxLayout;
    rows_->setSpacing(5);
    summary->addLayout(rows_);
    column->addWidget(summary_);

    connect(studio_, &QPushButton::clicked, this, &PetProfileCard::studioEditRequested);
    connect(edit_, &QPushButton::clicked, this, &PetProfileCard::toggleEditing);
    connect(save_, &QPushButton::clicked, this, &PetProfileCard::save);
    // The character field shows 3 to 6 lines and grows with its text.
    connect(character_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this](const QSizeF& size) {
                // The line height is read afresh each time, so a new font is taken into account.
                // At 15 pixels a line, an empty field counts as 3 lines and gets 45 + 12 + 2 = 59
                // pixels; five lines get 89; ten are held at six, 104 pixels, and the rest
                // scrolls.
                const int line = character_->fontMetrics().lineSpacing();
                const int lines =
                    std::clamp(int(std::ceil(size.height() / line)), kMinCharacterLines, kMaxCharacterLines);
                character_->setFixedHeight(lines * line + 2 * kFieldPadding + 2);
            });
    // The two signals differ: a persona change can mean another pet, which ends an edit, while a
    // profile change only refreshes the body.
    connect(&store.companion(), &CompanionState::personaChanged, this, &PetProfileCard::personaChanged);
    connect(&store.companion(), &CompanionState::profileChanged, this, &PetProfileCard::showBody);

    // Noted before any signal arrives, so that a first change to this same pet is not taken for a
    // switch to another.
    shownPersonaId_ = store.companion().persona().id;
    setEditing(false);
    restyle();
}

// Gives null for a number outside the list instead of reading past its end.
QLineEdit* PetProfileCard::field(Field which) const {
    return lines_.value(qsizetype(which));
}

// The same button opens the form and cancels it. The drafts are loaded only on opening, so
// whatever was typed before a cancel is overwritten the next time.
void PetProfileCard::toggleEditing() {
    if (!editing_) {
        loadDrafts();
    }
    setEditing(!editing_);
}

void PetProfileCard::setEditing(bool editing) {
    editing_ = editing;
    edit_->setText(editing ? QStringLiteral("取消") : QStringLiteral("编辑"));
    showBody();
}

// Overwrites each field, typed text included, so it is called only when the form opens or the pet
// changes. The name and character belong to the persona, the other five to the profile. The
// profile's extra notes have no field and appear only in the summary.
void PetProfileCard::loadDrafts() {
    if (store_ == nullptr) {
        return;
    }
    const OrvikPersona& persona = store_->companion().persona();
    const PetProfile& profile = store_->companion().profile();
    field(Field::name)->setText(persona.name);
    character_->setPlainText(persona.character);
    field(Field::tone)->setText(profile.tone);
    field(Field::userTitle)->setText(profile.userTitle);
    field(Field::selfName)->setText(profile.selfName);
    field(Field::relationship)->setText(profile.relationship);
    field(Field::proactivity)->setText(profile.proactivity);
}

// Writes in three steps: name, character, profile. The first two are made only for a custom pet;
// for others just the profile fields are saved.
void PetProfileCard::save() {
    if (store_ == nullptr) {
        return;
    }
    // A copy, not a reference, so it stays valid whatever the store does to its persona in the
    // calls below.
    const QString id = store_->companion().persona().id;
    const QString name = field(Field::name)->text().trimmed();
    // A blank name is skipped and the old one stays, whereas a blank character is passed on below
    // and so clears the text.
    if (!name.isEmpty() && isCustom(id, store_->companion().persona().tier)) {
        store_->renameCustomPersona(id, name);
    }
    if (isCustom(id, store_->companion().persona().tier)) {
        store_->updateCustomCharacter(id, character_->toPlainText().trimmed());
    }
    // The notes as the store holds them now: one added by conversation while the form was open stays.
    PetProfile profile = store_->companion().profile();
    // Only these five fields are replaced in the copy. One left blank is stored as empty and then
    // gets no row in the summary.
    profile.tone = field(Field::tone)->text().trimmed();
    profile.userTitle = field(Field::userTitle)->text().trimmed();
    profile.selfName = field(Field::selfName)->text().trimmed();
    profile.relationship = field(Field::relationship)->text().trimmed();
    profile.proactivity = field(Field::proactivity)->text().trimmed();
    store_->saveProfileEdits(profile);
    // Comes last: a change signal during the calls above still finds editing_ true and leaves the
    // summary alone, and this call then builds it from the saved values.
    setEditing(false);
}

// Compares ids because the signal does not say what changed. A new name or character for the same
// pet keeps the id, so an open form and its drafts stay as they are.
void PetProfileCard::personaChanged() {
    if (store_ == nullptr) {
        return;
    }
    const QString id = store_->companion().persona().id;
    if (id != shownPersonaId_) {
        // Another pet: an unsaved edit is dropped and the fields hold the new pet's values.
        shownPersonaId_ = id;
        setEditing(false);
        loadDrafts();
        return;
    }
    showBody();
}

// Exactly one body is visible after this: the form while editing, else the hint when the profile
// and the character are both empty, else the summary. The pet's name does not count, so a pet that
// has only a name still shows the hint.
void PetProfileCard::showBody() {
    if (store_ == nullptr) {
        return;
    }
    const bool untouched =
        store_->companion().profile().isEmpty() && store_->companion().persona().character.isEmpty();
    form_->setVisible(editing_);
    hint_->setVisible(!editing_ && untouched);
    summary_->setVisible(!editing_ && !untouched);
    // The summary is built only when it is about to be seen. Changes made while the form is open
    // reach it when the form closes.
    if (!editing_ && !untouched) {
        rebuildSummary();
    }
}

// These are the rows as last built, so while the form or the hint is showing they can be behind
// the store.
QList<QPair<QString, QString>> PetProfileCard::summaryRows() const {
    return rowTexts_;
}

// Uses the store without testing it; showBody has done so before calling. The texts are collected
// in rowTexts_ first and the widgets are then made from that list.
void PetProfileCard::rebuildSummary() {
    const QString& character = store_->companion().persona().character;
    summaryCharacter_->setFullText(character);
    summaryCharacter_->setVisible(!character.isEmpty());

    const PetProfile& profile = store_->companion().profile();
    rowTexts_.clear();
    // Holds pointers into the store's profile to save copies, so the array must not outlive this
    // call. The captions are separate from kLineLabels and can differ: the form says "怎么称呼你" where
    // the summary says "称呼你".
    const std::pair<const char*, const QString*> fields[] = {
        {"语气", &profile.tone},         {"称呼你", &profile.userTitle},   {"自称", &profile.selfName},
        {"关系", &profile.relationship}, {"主动性", &profile.proactivity},
    };
    for (const auto& [label, value] : fields) {
        if (!value->isEmpty()) {
            rowTexts_.append({QString::fromUtf8(label), *value});
        }
    }
    // Each note gets its own row under the same caption, so a profile with a tone and two notes
    // gives three rows.
    for (const QString& note : profile.extraNotes) {
        rowTexts_.append({QStringLiteral("其他"), note});
    }

    // takeAt hands the layout item over, and deleting that does not delete the row's widget, so
    // both are disposed of. The widget has to be fetched before its item is deleted. An empty
    // layout returns null, which ends the loop.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        discardLater(item->widget());
        delete item;
    }
    for (const auto& [label, value] : rowTexts_) {
        auto* row = new QWidget(summary_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        QLabel* caption = PanelStyle::plainLabel(row, label, PanelStyle::font(10),
                                                 PanelStyle::resolve(Color::foam(), *this, 0.55));
        // One fixed width for all captions lines the values up in a column.
        caption->setFixedWidth(kRowLabelWidth);
        QLabel* text = PanelStyle::plainLabel(row, value, PanelStyle::font(11),
                                              PanelStyle::resolve(Color::foam(), *this, 0.9));
        text->setWordWrap(true);
        // Aligned to the top so that the caption stays beside the first line when the value wraps
        // over several.
        line->addWidget(caption, 0, Qt::AlignTop);
        line->addWidget(text, 1, Qt::AlignTop);
        rows_->addWidget(row);
    }
}

// Sets fonts and colours on the widgets that last. The summary rows get theirs when they are made,
// so showBody at the end rebuilds them if they are on view.
void PetProfileCard::restyle() {
    const QColor header = PanelStyle::resolve(Color::foam(), *this, 0.85);
    icon_->setPixmap(
        SymbolIcons::pixmap(QStringLiteral("sparkles"), header, PanelStyle::scaled(10), devicePixelRatioF()));
    title_->setFont(PanelStyle::font(12, QFont::Medium));
    PanelStyle::setTextColor(title_, header);
    for (QPushButton* button : {studio_, edit_}) {
        PanelStyle::styleButton(button, *this, PanelStyle::ButtonLook::bordered,
                                PanelStyle::ButtonSize::mini);
    }
    PanelStyle::styleButton(save_, *this, PanelStyle::ButtonLook::prominent, PanelStyle::ButtonSize::small);
    const QColor captions = PanelStyle::resolve(Color::foam(), *this, 0.55);
    for (QLabel* caption : formLabels_) {
        caption->setFont(PanelStyle::font(10));
        PanelStyle::setTextColor(caption, captions);
    }
    const QColor placeholder = PanelStyle::resolve(Color::foam(), *this, 0.35);
    for (QLineEdit* line : lines_) {
        line->setFont(PanelStyle::font(11));
        line->setStyleSheet(inputStyle(*this, "QLineEdit"));
        setPlaceholderColor(line, placeholder);
    }
    character_->setFont(PanelStyle::font(11));
    character_->setStyleSheet(inputStyle(*this, "QTextEdit"));
    setPlaceholderColor(character_, placeholder);
    // The scroll bar needs its own styling because the sheet above applies to the text field's
    // type only.
    PanelStyle::styleScrollBar(character_->verticalScrollBar(), *this);
    note_->setFont(PanelStyle::font(9));
    PanelStyle::setTextColor(note_, PanelStyle::resolve(Color::foam(), *this, 0.45));
    hint_->setFont(PanelStyle::font(10));
    PanelStyle::setTextColor(hint_, PanelStyle::resolve(Color::foam(), *this, 0.5));
    summaryCharacter_->setFont(PanelStyle::font(10));
    PanelStyle::setTextColor(summaryCharacter_, PanelStyle::resolve(Color::foam(), *this, 0.7));
    showBody();
    update();
}

void PetProfileCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PanelStyle::paintCard(painter, QRectF(rect()), PanelStyle::resolve(Color::foam(), *this, 0.05));
}

}  // namespace orvik
