#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "companion/OrvikPersona.h"
#include "ui/PanelStyle.h"

class QLabel;
class QMenu;
class QProgressBar;
class QToolButton;
class QVBoxLayout;

namespace orvik {

class ClampedLabel;
class PetStore;

// The pet tab's "形象" card: which pet is active (a menu of the built-in and custom pets), a way into the
// studio for a new pet, and a management section for the custom pets (rename, select, delete, fill missing
// animations) that also follows a creation job's progress and failure. It acts only through the store; the
// custom list comes from the user defaults and follows their changes. Which frame sets a pet is missing is a
// disk read, made only when the custom list, the selected pet or the job's fields change.
class PersonaBar : public QWidget, public Restylable {
    Q_OBJECT
public:
    // The names of the frame sets a pet's pack expects that have no frames on disk.
    using MissingFrameSets = std::function<QStringList(const QString& personaId)>;

    static constexpr int kProgressLinesClosed = 2;
    static constexpr int kProgressLinesOpen = 3;
    static constexpr int kErrorLines = 10;
    static constexpr int kMissingNameLines = 2;

    // `missing` defaults to the frame-set query of the pet packs.
    explicit PersonaBar(PetStore& store, QWidget* parent = nullptr, MissingFrameSets missing = {});

    // "深海" for tier 1, "二次元" for tier 3, "自定义" for any other.
    static QString tierLabel(qint64 tier);
    // A menu item: "✓ " for the active pet, then the name, " · " and the tier label.
    static QString itemText(const OrvikPersona& persona, const QString& activeId);
    // "缺2组" in Chinese, else "2 missing".
    static QString missingCount(qsizetype count, bool chinese);
    // The fill button: "补全中…" / "Filling…" while a job runs, else "补全动画" / "Fill Missing Animations".
    static QString fillLabel(bool busy, bool chinese);

    QToolButton* menuButton() const { return menuButton_; }
    QMenu* menu() const { return menu_; }
    // Fills the menu from the pets as they are now; runs each time the menu opens.
    void populateMenu();

    bool managing() const { return managing_; }
    void setManaging(bool managing);
    const std::optional<QString>& renamingId() const { return renamingId_; }
    const QString& renameText() const { return renameText_; }

    // Starts editing the name of a custom pet (one at a time).
    void startRename(const OrvikPersona& persona);
    // Ends it: a name left blank by trimming renames nothing.
    void commitRename(const OrvikPersona& persona);
    // The studio for a new pet: the access status refreshes in the background while it opens.
    void openCreateStudio();

    // The management section's row of the custom pet with that id; null when it has none.
    QWidget* rowFor(const QString& id) const { return rows_.value(id); }
    // The progress block under the header (closed section) and inside the section (open), and the error.
    QWidget* progressUnderHeader() const;
    QWidget* progressInSection() const;
    ClampedLabel* errorText() const { return error_; }

    void restyle() override;

signals:
    // The studio, to create a new pet; the store it binds is this card's.
    void createStudioRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Progress {
        QWidget* box = nullptr;
        QProgressBar* bar = nullptr;
        ClampedLabel* text = nullptr;
    };
    Progress makeProgress(QWidget* parent, int lines, int topPadding);

    void readCustoms();
    void readMissing();
    void showHeader();
    void showJob();
    void rebuildRows();
    // One custom pet's row (name, marks and buttons, and the fill row when frames are missing).
    QWidget* customRow(const OrvikPersona& persona);
    void deleteCustom(const OrvikPersona& persona);

    QPointer<PetStore> store_;
    MissingFrameSets missingFrameSets_;
    QList<OrvikPersona> customs_;
    QHash<QString, QStringList> missing_;
    bool managing_ = false;
    std::optional<QString> renamingId_;
    QString renameText_;

    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    QMenu* menu_ = nullptr;
    Progress outer_;
    QWidget* section_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QHash<QString, QWidget*> rows_;
    Progress inner_;
    ClampedLabel* error_ = nullptr;
};

}  // namespace orvik
