#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QtGlobal>
#include <optional>

#include "studio/PetStudioCard.h"

class QPushButton;

namespace orvik {

class PetStore;

// The panel through which the user accepts or rejects the pet's restyled look while the creation job waits:
// the image itself, "就用它，生成动作" and "重画". It shows only while the job waits and its image file loads
// as an image: the user must see what they approve. The image is decoded away from the main thread; until it
// is there the panel shows an empty frame and no buttons. The decoded image is kept while the file's path,
// time and size stay the same.
class PetStudioApprovalPanel : public PetStudioCard {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("这是它的形象 —— 满意就继续，不满意直接重画");
    static inline const QString kApprove = QStringLiteral("就用它，生成动作");
    static inline const QString kRedraw = QStringLiteral("重画");
    // A styled image bigger than this is not shown.
    static constexpr qint64 kMaxImageBytes = 64LL * 1024 * 1024;

    explicit PetStudioApprovalPanel(PetStore& store, QWidget* parent = nullptr);
    ~PetStudioApprovalPanel() override;

    // Shows or hides the panel for the creation state as it is now.
    void refresh();
    // The image on show; null while the panel is hidden or the image is still being decoded.
    const QImage& image() const { return image_; }

    QPushButton* approveButton() const { return approve_; }
    QPushButton* redrawButton() const { return redraw_; }

private:
    class Picture;
    // One version of the file at a path: a decoded image belongs to it alone.
    struct Version {
        QString path;
        QDateTime modified;
        qint64 size = -1;
        bool operator==(const Version&) const = default;
    };
    // Decodes `version` and keeps it, unless another picture was asked for since (`epoch` is no longer
    // loadEpoch_): such a late image is dropped.
    QCoro::Task<> load(Version version, quint64 epoch);

    PetStore& store_;
    Picture* picture_ = nullptr;
    QWidget* answers_ = nullptr;
    QPushButton* approve_ = nullptr;
    QPushButton* redraw_ = nullptr;
    QImage image_;
    struct Cached {
        Version version;
        QImage image;
    };
    std::optional<Cached> cache_;
    // The version being decoded, if any, and the count of decodes asked for.
    std::optional<Version> loading_;
    quint64 loadEpoch_ = 0;
};

}  // namespace orvik
