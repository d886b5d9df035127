/*
 * Ties a sidebar list to a pane that holds one page at a time. Selection is the single route: a
 * click or selectSection() changes the list's selection, followSidebar() turns that into section_,
 * and showDetail() replaces the page. The constructor shows the first page directly, before the
 * selection signal is connected. Changes of theme colour or font scale arrive through the user
 * defaults and restyle the palette, the sidebar and its icons.
 */
#include "settings/SettingsRootView.h"

#include <QCloseEvent>
#include <QListWidget>
#include <QSplitter>
#include <QVBoxLayout>
#include <cmath>

#include "cloud/AuthSession.h"
#include "core/SettingKeys.h"
#include "platform/BuildInfo.h"
#include "platform/UserDefaults.h"
#include "settings/AccountForm.h"
#include "settings/AgentsForm.h"
#include "settings/LookForm.h"
#include "settings/MonitorForm.h"
#include "settings/MoreForm.h"
#include "settings/PetForm.h"
#include "settings/VoiceForm.h"
#include "store/PetStore.h"
#include "ui/PanelStyle.h"

namespace orvik {

namespace {

constexpr int kSidebarMin = 160;
constexpr int kSidebarIdeal = 176;
constexpr int kSidebarMax = 220;
constexpr int kSidebarRowHeight = 28;
// Each sidebar item keeps its section's raw value under this role; selection is matched by it, not
// by title or row number.
constexpr int kRawValueRole = Qt::UserRole;

// A missing value and a blank one both give "?", while " 1.2 " gives "1.2".
QString versionPart(const std::optional<QString>& value) {
    const QString trimmed = value.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? QStringLiteral("?") : trimmed;
}

}  // namespace

SettingsRootView::SettingsRootView(PetStore& store, AuthSession& auth, VisiblePet* pet, QWidget* parent)
    : SettingsRootView(store, SettingsLinks{auth, pet}, parent) {}

// The functions are copied, so the links struct itself may go after this call. The pet and the
// configuration are kept as plain pointers and must outlive this view.
SettingsRootView::SettingsRootView(PetStore& store, const SettingsLinks& links, QWidget* parent)
    : FollowsPalette<QWidget>(parent),
      store_(&store),
      auth_(&links.auth),
      pet_(links.pet),
      cloudConfig_(links.cloudConfig),
      downloadUpdate_(links.downloadUpdate),
      checkUpdate_(links.checkUpdate),
      trayHost_(links.trayHost) {
    setObjectName(QStringLiteral("settingsRoot"));
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    frame->addWidget(split);

    sidebar_ = new QListWidget(split);
    sidebar_->setObjectName(QStringLiteral("sidebar"));
    sidebar_->setFrameShape(QFrame::NoFrame);
    sidebar_->setMinimumWidth(kSidebarMin);
    sidebar_->setMaximumWidth(kSidebarMax);
    sidebar_->setSelectionMode(QAbstractItemView::SingleSelection);
    PanelStyle::setScaledFont(*sidebar_, PanelStyle::TextStyle::body);
    sidebar_->setSpacing(2);
    for (const SettingsSectionInfo& info : SettingsSections::all()) {
        auto* item = new QListWidgetItem(info.title, sidebar_);
        item->setSizeHint(QSize(0, kSidebarRowHeight));
        item->setData(kRawValueRole, info.rawValue);
    }

    auto* pane = new QWidget(split);
    pane->setObjectName(QStringLiteral("detailPane"));
    pane_ = new QVBoxLayout(pane);
    pane_->setContentsMargins(0, 0, 0, 0);
    // The pane takes the width gained when the window grows; the sidebar stays between its minimum
    // of 160 and maximum of 220.
    split->setStretchFactor(1, 1);
    split->setSizes({kSidebarIdeal, 10000});

    // Row 0 must be the account section: section_ starts as account and the account page is shown
    // below, so another first entry would leave the sidebar and the pane disagreeing. The list of
    // sections must not be empty either.
    sidebar_->item(0)->setSelected(true);
    sidebar_->setCurrentRow(0);
    showDetail(SettingsSectionID::account);
    connect(sidebar_, &QListWidget::itemSelectionChanged, this, &SettingsRootView::followSidebar);
    // A new theme colour or font scale shows at once: the palette change reaches every page that draws with
    // it, and every text sized by the scale is sized again, the look page's own slider included.
    connect(&UserDefaults::shared(), &UserDefaults::changed, this, [this](const QString& key) {
        // A new scale also needs the colours applied again, after the fonts, because the sidebar's
        // icons are drawn and sized from its font.
        if (key == SettingKeys::fontScale.name) {
            PanelStyle::rescaleFonts(*this);
            recolour();
        } else if (key == SettingKeys::themeColor.name) {
            recolour();
        }
    });
    recolour();
}

void SettingsRootView::applyColours() {
    const Appearance appearance = PanelStyle::appearance(*this);
    // Set first, because the two colours below are read back from this palette.
    setPalette(PanelStyle::themed(palette(), appearance));
    const QColor chosen = palette().color(QPalette::Active, QPalette::Highlight);
    const QColor onChosen = palette().color(QPalette::Active, QPalette::HighlightedText);
    // Rows stand off the sidebar's edge, and the chosen one is a rounded pill in the theme colour.
    sidebar_->setStyleSheet(
        QStringLiteral("QListWidget#sidebar { background: %1; border: none; padding: 8px 8px; outline: 0; }"
                       "QListWidget#sidebar::item { color: %2; padding-left: 8px; border-radius: 6px; }"
                       "QListWidget#sidebar::item:selected { color: %3; background: %4; }"
                       "QListWidget#sidebar::item:hover:!selected { background: %5; }")
            .arg(PanelStyle::css(PanelStyle::resolve(Color::foam(), *this, 0.04)),
                 PanelStyle::css(PanelStyle::primary(*this)), PanelStyle::css(onChosen),
                 PanelStyle::css(chosen), PanelStyle::css(PanelStyle::resolve(Color::foam(), *this, 0.07))));
    const QFont font = sidebar_->font();
    for (int row = 0; row < sidebar_->count(); ++row) {
        // The row number indexes the section list directly, so the sidebar must hold exactly those
        // sections in the same order.
        const QString symbol = SettingsSections::all().at(row).symbol;
        QIcon icon(PanelStyle::symbol(symbol, PanelStyle::secondary(*this, 1.4), font, *this));
        // The selected row needs its own pixmap in the text colour meant for the theme fill; the
        // normal one is drawn for the sidebar's background.
        icon.addPixmap(PanelStyle::symbol(symbol, onChosen, font, *this), QIcon::Selected);
        sidebar_->item(row)->setIcon(icon);
    }
    // Icons are 1.15 times the font's pixel size but at least 8: 13 px gives 14.95, rounded to 15,
    // and 6 px gives 6.9, raised to 8. The floor also covers a font sized in points, whose pixel
    // size is -1.
    const int symbolSize = int(std::lround(std::max(8.0, font.pixelSize() * 1.15)));
    sidebar_->setIconSize(QSize(symbolSize, symbolSize));
}

// Changes only the list's selection; the page follows through its signal. Selecting the row that
// is already selected therefore builds nothing, and passing no section ends with the account page.
void SettingsRootView::selectSection(std::optional<SettingsSectionID> section) {
    if (!section) {
        sidebar_->clearSelection();
        return;
    }
    const QString raw = SettingsSections::info(*section).rawValue;
    for (int row = 0; row < sidebar_->count(); ++row) {
        if (sidebar_->item(row)->data(kRawValueRole).toString() == raw) {
            sidebar_->setCurrentRow(row);
            sidebar_->item(row)->setSelected(true);
        }
    }
}

void SettingsRootView::followSidebar() {
    const QList<QListWidgetItem*> selected = sidebar_->selectedItems();
    const std::optional<SettingsSectionID> section =
        selected.isEmpty() ? std::nullopt
                           : SettingsSections::fromRawValue(selected.first()->data(kRawValueRole).toString());
    // The same section keeps its page and whatever was entered there. Going from account to no
    // selection still counts as a change, so the account page is then built anew.
    if (section == section_ && detail_ != nullptr) {
        return;
    }
    section_ = section;
    showDetail(section.value_or(SettingsSectionID::account));
}

void SettingsRootView::showDetail(SettingsSectionID section) {
    if (detail_ != nullptr) {
        // Not deleted at once: the selection change may come from inside the old page's event handling.
        detail_->hide();
        detail_->deleteLater();
        detail_ = nullptr;
    }
    // If the store or the session is already destroyed, the pane stays empty and detail_ stays
    // null.
    if (store_ == nullptr || auth_ == nullptr) {
        return;
    }
    // Each case has to set detail_, which is added to the pane after the switch; a new section
    // needs a case here. The pages are created without a parent and get one from that addWidget
    // call.
    switch (section) {
        case SettingsSectionID::account:
            // state_ belongs to this view, so what the account page keeps there survives the
            // page's replacement.
            detail_ = new AccountForm(*store_, *auth_, state_, cloudConfig_);
            break;
        case SettingsSectionID::agents:
            detail_ = new AgentsForm(*store_);
            break;
        case SettingsSectionID::monitor:
            detail_ = new MonitorForm;
            break;
        case SettingsSectionID::voice:
            detail_ = new VoiceForm(*store_);
            break;
        case SettingsSectionID::pet:
            detail_ = new PetForm(*store_, *auth_);
            break;
        case SettingsSectionID::look: {
            auto* look = new LookForm(*store_);
            connect(look, &LookForm::appearanceChanged, this, &SettingsRootView::appearanceChanged);
            detail_ = look;
            break;
        }
        case SettingsSectionID::more:
            detail_ = new MoreForm(pet_, downloadUpdate_, checkUpdate_, trayHost_);
            break;
    }
    pane_->addWidget(detail_);
}

QString SettingsRootView::appVersionLabel(const std::optional<QString>& shortVersion,
                                          const std::optional<QString>& build) {
    // For example, version "1.2" without a build gives "1.2 (?)".
    return versionPart(shortVersion) + QStringLiteral(" (") + versionPart(build) + QStringLiteral(")");
}

QString SettingsRootView::appVersionLabel() {
    return appVersionLabel(BuildInfo::version(), BuildInfo::build());
}

void SettingsRootView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first showing goes on; hiding and showing the same view again starts no further
    // refresh or scan.
    if (appeared_ || store_ == nullptr) {
        return;
    }
    appeared_ = true;
    store_->refresh();
    store_->scanSourcesOnly(false);
    // section_ is empty here only if the selection was cleared before the first showing; the
    // sidebar then gets the account row back.
    if (!section_) {
        selectSection(SettingsSectionID::account);
    }
}

void SettingsRootView::closeEvent(QCloseEvent* event) {
    // Emitted before the base class handles the event, so listeners run while the view still
    // exists.
    emit closing();
    QWidget::closeEvent(event);
}

}  // namespace orvik
