/*
 * Shows which pet is active and lets the user switch, create, rename, delete or complete pets,
 * keeping no state of its own beyond caches and the rename in hand. Clicks go to the store, and
 * the widgets are redrawn when the store's companion, its creation job or the user defaults signal
 * a change. Two caches feed the drawing: customs_, copied from the defaults, and missing_,
 * computed from customs_ by a disk query, so the first must be refreshed before the second. Rows
 * are never patched: rebuildRows throws them away and makes new ones from the caches, managing_
 * and the rename fields. The store is held by a QPointer, so slots that may run after it is gone
 * test it first.
 */
#include "panel/PersonaBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "cloud/L10n.h"
#include "companion/Personas.h"
#include "core/SettingKeys.h"
#include "pet/FrameSetInventory.h"
#include "platform/Blanks.h"
#include "platform/SymbolIcons.h"
#include "platform/UserDefaults.h"
#include "store/PetStore.h"
#include "ui/ClampedLabel.h"
#include "ui/DiscardLater.h"

namespace orvik {

namespace {

// QProgressBar counts in whole numbers, so a job's fraction from 0 to 1 is shown as 0 to 1000:
// 0.4567 becomes 456.
constexpr int kProgressSteps = 1000;
// Carries a pet's id on a widget. Both a row and its name label have it, but only the label is
// watched, so eventFilter reads it from there.
const char* const kPersonaIdProperty = "personaId";

}  // namespace

// Tiers other than 1 and 3, including 0 and unknown ones, fall through to the custom label, so
// there is no invalid tier here.
QString PersonaBar::tierLabel(qint64 tier) {
    if (tier == 1) {
        return QStringLiteral("深海");
    }
    if (tier == 3) {
        return QStringLiteral("二次元");
    }
    return QStringLiteral("自定义");
}

// Pets are matched by id, so two with the same name are still told apart. An active tier-2 pet
// called Momo gives "✓ Momo · 自定义"; when it is not active the mark is left out with no padding in
// its place.
QString PersonaBar::itemText(const OrvikPersona& persona, const QString& activeId) {
    return (persona.id == activeId ? QStringLiteral("✓ ") : QString()) + persona.name +
           QStringLiteral(" · ") + tierLabel(persona.tier);
}

QString PersonaBar::missingCount(qsizetype count, bool chinese) {
    return chinese ? QStringLiteral("缺%1组").arg(count) : QStringLiteral("%1 missing").arg(count);
}

QString PersonaBar::fillLabel(bool busy, bool chinese) {
    if (busy) {
        return chinese ? QStringLiteral("补全中…") : QStringLiteral("Filling…");
    }
    return chinese ? QStringLiteral("补全动画") : QStringLiteral("Fill Missing Animations");
}

// An empty std::function tests false, so a caller that passes no query gets the one from
// FrameSetInventory. The body builds the widgets first, then connects the signals, then fills the
// caches, and calls restyle last because that touches each widget made here.
PersonaBar::PersonaBar(PetStore& store, QWidget* parent, MissingFrameSets missing)
    : QWidget(parent),
      store_(&store),
      missingFrameSets_(missing ? std::move(missing)
                                : MissingFrameSets(&FrameSetInventory::missingFrameSets)) {
    setObjectName(QStringLiteral("personaBar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(9, 9, 9, 9);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    icon_ = new QLabel(this);
    title_ = PanelStyle::plainLabel(this);
    title_->setText(QStringLiteral("形象"));
    menuButton_ = new QToolButton(this);
    menuButton_->setObjectName(QStringLiteral("personaMenu"));
    menuButton_->setAutoRaise(true);
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menuButton_->setCursor(Qt::PointingHandCursor);
    // Owned by the button, so it goes with it. It stays empty until it is about to open.
    menu_ = new QMenu(menuButton_);
    menuButton_->setMenu(menu_);
    header->addWidget(icon_);
    header->addWidget(title_);
    header->addStretch(1);
    header->addWidget(menuButton_);
    column->addLayout(header);

    section_ = new QWidget(this);
    section_->setObjectName(QStringLiteral("manageSection"));
    auto* section = new QVBoxLayout(section_);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(6);
    // The rows have a layout of their own, so rebuilding them leaves the progress block and the
    // error below them in place.
    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setSpacing(6);
    section->addLayout(rowsLayout_);
    // There are two progress blocks, this one for the open section and outer_ for the closed one.
    // They get the same values and differ in line limit, top padding and when they are visible.
    inner_ = makeProgress(section_, kProgressLinesOpen, 4);
    section->addWidget(inner_.box);
    error_ = new ClampedLabel(kErrorLines, section_);
    error_->setObjectName(QStringLiteral("genError"));
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    section->addWidget(error_);
    column->addWidget(section_);

    outer_ = makeProgress(this, kProgressLinesClosed, 0);
    column->addWidget(outer_.box);

    // Filling the menu at this moment means that a change of pets needs no update of the menu
    // itself.
    connect(menu_, &QMenu::aboutToShow, this, &PersonaBar::populateMenu);
    // The header names the active pet and the rows mark it, so both are redrawn. The custom list
    // is not read again here: it has its own signal from the defaults.
    connect(&store.companion(), &CompanionState::personaChanged, this, [this] {
        readMissing();
        showHeader();
        rebuildRows();
    });
    // The signal fires for other settings too, so the key is checked before any disk work. The
    // order matters: readMissing walks customs_, and rebuildRows reads both caches.
    connect(&UserDefaults::shared(), &UserDefaults::changed, this, [this](const QString& key) {
        if (key == SettingKeys::customPersonas.name) {
            readCustoms();
            readMissing();
            rebuildRows();
        }
    });
    CreationState& creation = store.creation();
    // The braced list only compiles while these four signals have the same pointer type. One with
    // other parameters needs its own connect.
    for (auto changed : {&CreationState::genProgressChanged, &CreationState::genErrorChanged,
                         &CreationState::genCompletedSetsChanged, &CreationState::genOutcomeChanged}) {
        // Frame sets may have been written by the job, so the disk is asked again. The rows follow
        // because the fill button depends on whether a job is running.
        connect(&creation, changed, this, [this] {
            readMissing();
            rebuildRows();
            showJob();
        });
    }
    // The fraction moves only the bars. It is kept out of the loop above so that a progress step
    // costs neither a disk query nor a rebuild of the rows.
    connect(&creation, &CreationState::genFractionChanged, this, &PersonaBar::showJob);

    // First fill, in the same order as on a change. The section is hidden to agree with managing_,
    // which starts false, and restyle then draws the header, rows and job from these caches.
    readCustoms();
    readMissing();
    section_->setVisible(false);
    restyle();
}

// Makes a block but neither places nor hides it: the caller adds the box to a layout and showJob
// decides when it is seen. Both blocks get the same object name, so a lookup by name cannot tell
// them apart; progressUnderHeader and progressInSection can.
PersonaBar::Progress PersonaBar::makeProgress(QWidget* parent, int lines, int topPadding) {
    Progress p;
    p.box = new QWidget(parent);
    p.box->setObjectName(QStringLiteral("genProgress"));
    auto* column = new QVBoxLayout(p.box);
    column->setContentsMargins(0, topPadding, 0, 0);
    column->setSpacing(4);
    p.bar = new QProgressBar(p.box);
    p.bar->setRange(0, kProgressSteps);
    p.bar->setTextVisible(false);
    p.bar->setFixedHeight(4);
    column->addWidget(p.bar);
    p.text = new ClampedLabel(lines, p.box);
    column->addWidget(p.text);
    return p;
}

QWidget* PersonaBar::progressUnderHeader() const {
    return outer_.box;
}

QWidget* PersonaBar::progressInSection() const {
    return inner_.box;
}

void PersonaBar::readCustoms() {
    customs_ = Personas::customs();
}

// Runs the query once for each custom pet, so its cost grows with their number. Clearing first
// drops the entries of deleted pets. A pet with nothing missing still gets an entry, an empty
// list, and built-in pets get none.
void PersonaBar::readMissing() {
    missing_.clear();
    for (const OrvikPersona& persona : customs_) {
        missing_.insert(persona.id, missingFrameSets_(persona.id));
    }
}

// Clearing comes before the store test, so with the store gone the menu ends up empty instead of
// offering old entries.
void PersonaBar::populateMenu() {
    menu_->clear();
    if (store_ == nullptr) {
        return;
    }
    const QString active = store_->companion().persona().id;
    // Built-in pets come first, then the custom ones from the cached list.
    QList<OrvikPersona> all = Personas::presets();
    all << customs_;
    for (const OrvikPersona& persona : all) {
        // The lambda holds its own copy of the pet, because the list it comes from is local and is
        // gone by the time an item is clicked.
        menu_->addAction(itemText(persona, active), this, [this, persona] {
            if (store_ != nullptr) {
                store_->setPersona(persona);
            }
        });
    }
    menu_->addSeparator();
    menu_->addAction(QStringLiteral("＋ 新建自定义宠物…"), this, &PersonaBar::openCreateStudio);
    if (!customs_.isEmpty()) {
        // The flag is read when the item is clicked, so the same item opens the section and closes
        // it again.
        menu_->addAction(QStringLiteral("管理我的宠物…"), this, [this] { setManaging(!managing_); });
    }
}

// The flag is set before the two calls below because both read it: rebuildRows makes rows only
// when it is true, and showJob uses it to pick the progress block. A rename in hand is kept, so
// closing and reopening the section shows the same row with its field and text.
void PersonaBar::setManaging(bool managing) {
    managing_ = managing;
    section_->setVisible(managing);
    rebuildRows();
    showJob();
}

void PersonaBar::showHeader() {
    if (store_ == nullptr) {
        return;
    }
    const OrvikPersona& persona = store_->companion().persona();
    menuButton_->setText(persona.name + QStringLiteral(" · ") + tierLabel(persona.tier));
}

// A progress text that is present, even an empty one, means a job is running. Its visibility rules
// depend on managing_ too, so this runs on each change of the job and on each opening or closing
// of the section.
void PersonaBar::showJob() {
    if (store_ == nullptr) {
        return;
    }
    const CreationState& creation = store_->creation();
    const std::optional<QString>& progress = creation.genProgress();
    for (Progress* p : {&outer_, &inner_}) {
        // Clamping comes before the cast, so the value stays in the bar's range: 0.25 gives 250
        // and 1.2 gives 1000.
        p->bar->setValue(int(std::clamp(creation.genFraction(), 0.0, 1.0) * kProgressSteps));
        p->text->setFullText(progress.value_or(QString()));
    }
    // With a job running exactly one of the two blocks is visible, chosen by managing_; with none,
    // both are hidden.
    outer_.box->setVisible(progress && !managing_);
    inner_.box->setVisible(progress && managing_);
    // An error left from an earlier job stays hidden while a new one runs. The label sits inside
    // the section, so it can be seen only when that is open.
    const bool failed = creation.genError() && !progress;
    error_->setFullText(failed ? *creation.genError() : QString());
    error_->setVisible(failed);
}

// Replaces all rows. This also happens in the middle of a rename, for instance when the job
// reports progress, which is why the typed text lives in renameText_ and not only in the field.
void PersonaBar::rebuildRows() {
    // A row may go while one of its buttons is still handling its click.
    for (QWidget* row : std::as_const(rows_)) {
        rowsLayout_->removeWidget(row);
        discardLater(row);
    }
    // Emptied before the early return, so rowFor gives null for each pet while the section is
    // closed.
    rows_.clear();
    if (!managing_) {
        return;
    }
    for (const OrvikPersona& persona : customs_) {
        QWidget* row = customRow(persona);
        rowsLayout_->addWidget(row);
        rows_.insert(persona.id, row);
        // Only the row being renamed has such a field. A rebuild replaces the field the user was
        // typing in, so the new one has to take the focus for typing to go on.
        if (auto* field = row->findChild<QLineEdit*>(QStringLiteral("renameField"))) {
            field->setFocus(Qt::OtherFocusReason);
        }
    }
}

// Builds a row in one of two forms: a field with a save button for the pet being renamed, else the
// name with its marks and buttons. It reads only the caches and the store's present state, without
// touching the disk. A pet with no entry in missing_ counts as complete.
QWidget* PersonaBar::customRow(const OrvikPersona& persona) {
    const QStringList missing = missing_.value(persona.id);
    const bool busy = store_ != nullptr && store_->creation().genProgress().has_value();
    const bool chinese = L10n::isChinese();
    // An empty optional equals no string, so no row is in rename form when nothing is being
    // renamed.
    const bool renaming = renamingId_ == persona.id;
    const QColor ink = PanelStyle::resolve(Color::foam(), *this);
    const QColor theme = PanelStyle::resolve(PanelStyle::theme(), *this);
    const auto mini = [this](QAbstractButton* button, PanelStyle::ButtonLook look) {
        PanelStyle::styleButton(button, *this, look, PanelStyle::ButtonSize::mini);
    };

    auto* row = new QWidget(section_);
    row->setObjectName(QStringLiteral("customRow"));
    row->setProperty(kPersonaIdProperty, persona.id);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(4);

    auto* names = new QHBoxLayout;
    names->setSpacing(6);
    if (renaming) {
        auto* field = new QLineEdit(row);
        field->setObjectName(QStringLiteral("renameField"));
        field->setPlaceholderText(QStringLiteral("名字"));
        field->setText(renameText_);
        field->setFont(PanelStyle::font(12));
        field->setStyleSheet(
            QStringLiteral("QLineEdit { background: %1; color: %2; border: none; border-radius: 4px; "
                           "padding: 2px 4px; }")
                .arg(PanelStyle::css(PanelStyle::resolve(Color::foam(), *this, 0.08)), PanelStyle::css(ink)));
        // Each keystroke is kept outside the field, so the next rebuild can put the text back. It
        // is connected after setText, so filling the field does not come back through here.
        connect(field, &QLineEdit::textChanged, this, [this](const QString& text) { renameText_ = text; });
        connect(field, &QLineEdit::returnPressed, this, [this, persona] { commitRename(persona); });
        auto* save = new QPushButton(QStringLiteral("保存"), row);
        save->setObjectName(QStringLiteral("renameSave"));
        mini(save, PanelStyle::ButtonLook::prominent);
        connect(save, &QPushButton::clicked, this, [this, persona] { commitRename(persona); });
        names->addWidget(field, 1);
        names->addWidget(save);
        column->addLayout(names);
        // The row ends here while renaming: it has no pencil, select, delete or fill button until
        // the rename is committed.
        return row;
    }

    QLabel* name =
        PanelStyle::plainLabel(row, persona.name, PanelStyle::font(12), ink, QStringLiteral("name"));
    // The id and the event filter work together: a click on the name reaches eventFilter, which
    // finds the pet by this property and starts the same rename as the pencil.
    name->setProperty(kPersonaIdProperty, persona.id);
    name->setCursor(Qt::IBeamCursor);
    name->installEventFilter(this);
    names->addWidget(name);
    if (store_ != nullptr && persona.id == store_->companion().persona().id) {
        names->addWidget(PanelStyle::plainLabel(row, QStringLiteral("当前"), PanelStyle::font(9), theme,
                                                QStringLiteral("current")));
    }
    if (!missing.isEmpty()) {
        names->addWidget(PanelStyle::plainLabel(
            row, missingCount(missing.size(), chinese), PanelStyle::font(9, QFont::Medium),
            PanelStyle::resolve(PanelStyle::systemOrange(), *this, 0.95), QStringLiteral("missingCount")));
    }
    names->addStretch(1);
    const double iconSize = PanelStyle::scaled(10);
    // The icons are drawn in the colours and pixel ratio of this moment. Nothing restyles them
    // later; restyle rebuilds the rows instead.
    auto* pencil = new QToolButton(row);
    pencil->setObjectName(QStringLiteral("pencil"));
    pencil->setIcon(SymbolIcons::pixmap(QStringLiteral("pencil"),
                                        PanelStyle::resolve(Color::foam(), *this, 0.85), iconSize,
                                        devicePixelRatioF()));
    pencil->setAccessibleName(QStringLiteral("改名"));
    pencil->setIconSize(QSize(int(iconSize), int(iconSize)));
    mini(pencil, PanelStyle::ButtonLook::bordered);
    connect(pencil, &QToolButton::clicked, this, [this, persona] { startRename(persona); });
    auto* select = new QPushButton(QStringLiteral("选中"), row);
    select->setObjectName(QStringLiteral("select"));
    mini(select, PanelStyle::ButtonLook::bordered);
    // The copy captured here stays in step with the list, because customs_ is never read again
    // without the rows being rebuilt after it.
    connect(select, &QPushButton::clicked, this, [this, persona] {
        if (store_ != nullptr) {
            store_->setPersona(persona);
        }
    });
    auto* trash = new QToolButton(row);
    trash->setObjectName(QStringLiteral("trash"));
    trash->setIcon(SymbolIcons::pixmap(QStringLiteral("trash"),
                                       PanelStyle::resolve(PanelStyle::systemRed(), *this), iconSize,
                                       devicePixelRatioF()));
    trash->setAccessibleName(QStringLiteral("删除"));
    trash->setIconSize(QSize(int(iconSize), int(iconSize)));
    mini(trash, PanelStyle::ButtonLook::bordered);
    connect(trash, &QToolButton::clicked, this, [this, persona] { deleteCustom(persona); });
    names->addWidget(pencil);
    names->addWidget(select);
    names->addWidget(trash);
    column->addLayout(names);

    // Only a pet with gaps gets this second line. Two missing sets a and b read "缺：a、b", clamped
    // to kMissingNameLines lines, while the count mark above still gives the full number.
    if (!missing.isEmpty()) {
        auto* fillRow = new QHBoxLayout;
        fillRow->setSpacing(8);
        auto* list = new ClampedLabel(kMissingNameLines, row);
        list->setObjectName(QStringLiteral("missingNames"));
        list->setFont(PanelStyle::font(10));
        PanelStyle::setTextColor(list, PanelStyle::resolve(Color::foam(), *this, 0.7));
        list->setFullText(QStringLiteral("缺：") + missing.join(QStringLiteral("、")));
        fillRow->addWidget(list, 1);
        fillRow->addSpacing(4);
        auto* fill = new QPushButton(fillLabel(busy, chinese), row);
        fill->setObjectName(QStringLiteral("fill"));
        fill->setToolTip(QStringLiteral("只生成缺失动作，已有完整帧的组会跳过"));
        // One job blocks the fill button of each row, not just that of the pet being filled. The
        // rebuild that follows the end of the job enables them again.
        fill->setEnabled(!busy);
        mini(fill, PanelStyle::ButtonLook::prominent);
        connect(fill, &QPushButton::clicked, this, [this, id = persona.id] {
            if (store_ != nullptr) {
                store_->fillMissingAnimations(id);
            }
        });
        fillRow->addWidget(fill, 0, Qt::AlignVCenter);
        column->addLayout(fillRow);
    }
    return row;
}

// There is one id and one text for the whole card, so starting a rename drops an unsaved one in
// another row. Both are copied before the rebuild, which makes the row with the field.
void PersonaBar::startRename(const OrvikPersona& persona) {
    renamingId_ = persona.id;
    renameText_ = persona.name;
    rebuildRows();
}

// Reached from Enter and from the save button. The text comes from renameText_, not from the pet
// passed in, which supplies the id: "  Mo " is stored as "Mo". The rename ends in each case, so a
// blank text brings the old name back.
void PersonaBar::commitRename(const OrvikPersona& persona) {
    const QString name = Blanks::trimmed(renameText_);
    if (!name.isEmpty() && store_ != nullptr) {
        store_->renameCustomPersona(persona.id, name);
    }
    renamingId_.reset();
    rebuildRows();
}

// Nothing is redrawn here: the row goes when the defaults report a new custom list.
void PersonaBar::deleteCustom(const OrvikPersona& persona) {
    if (store_ != nullptr) {
        store_->deleteCustomPersona(persona.id);
    }
}

void PersonaBar::openCreateStudio() {
    if (store_ == nullptr) {
        return;
    }
    (void)store_->refreshAccessStatus();  // runs on by itself; the studio opens meanwhile
    emit createStudioRequested();
}

// Turns a left click on a pet's name into a rename. It acts on the release, and the type test
// comes first because the cast is valid only for a mouse event.
bool PersonaBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        const QString id = watched->property(kPersonaIdProperty).toString();
        // Searching the present list by id gives the pet's current name to edit. An id that is not
        // in it lets the event pass on as usual.
        for (const OrvikPersona& persona : std::as_const(customs_)) {
            if (persona.id == id) {
                startRename(persona);
                // The event stops here because startRename has just taken the label out of its
                // row.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Colours and fonts are worked out here and set on the lasting widgets. The rows take theirs when
// they are made, so they are rebuilt at the end, and a rename in hand survives that through
// renameText_.
void PersonaBar::restyle() {
    const QColor header = PanelStyle::resolve(Color::foam(), *this, 0.85);
    icon_->setPixmap(SymbolIcons::pixmap(QStringLiteral("theatermasks"), header, PanelStyle::scaled(10),
                                         devicePixelRatioF()));
    title_->setFont(PanelStyle::font(12, QFont::Medium));
    PanelStyle::setTextColor(title_, header);
    menuButton_->setFont(PanelStyle::font(12));
    // A menu is a window of its own, which takes no font from the button it drops from.
    menu_->setFont(menuButton_->font());
    // The wider padding on the right leaves room for the menu arrow, which would otherwise lie
    // over the end of the name.
    menuButton_->setStyleSheet(
        QStringLiteral(
            "QToolButton { color: %1; background: transparent; border: none; padding: 1px 14px 1px 2px; } "
            "QToolButton::menu-indicator { subcontrol-position: right center; }")
            .arg(PanelStyle::css(header)));
    const QColor theme = PanelStyle::resolve(PanelStyle::theme(), *this);
    const QString bar =
        QStringLiteral(
            "QProgressBar { background: %1; border: none; border-radius: 2px; } "
            "QProgressBar::chunk { background: %2; border-radius: 2px; }")
            .arg(PanelStyle::css(PanelStyle::resolve(Color::foam(), *this, 0.1)), PanelStyle::css(theme));
    for (Progress* p : {&outer_, &inner_}) {
        p->bar->setStyleSheet(bar);
        p->text->setFont(PanelStyle::font(11));
        PanelStyle::setTextColor(p->text, PanelStyle::resolve(Color::foam(), *this, 0.85));
    }
    error_->setFont(PanelStyle::font(11));
    PanelStyle::setTextColor(error_, PanelStyle::resolve(PanelStyle::systemRed(), *this, 0.92));
    showHeader();
    rebuildRows();
    showJob();
    update();
}

// Draws only the card behind the content; the labels, buttons and rows are child widgets that
// paint themselves on top.
void PersonaBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PanelStyle::paintCard(painter, QRectF(rect()), PanelStyle::resolve(Color::foam(), *this, 0.05));
}

}  // namespace orvik
