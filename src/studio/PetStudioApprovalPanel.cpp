#include "studio/PetStudioApprovalPanel.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ImageFile.h"
#include "store/PetStore.h"
#include "ui/PanelStyle.h"

namespace orvik {

using namespace PanelStyle;

namespace {

constexpr int kMaxPictureHeight = 230;

}  // namespace

// The image scaled to fit, at most 230 pixels high, centred on a faint rounded frame as wide as the panel.
class PetStudioApprovalPanel::Picture : public QWidget {
public:
    explicit Picture(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("styledImage"));
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void setImage(const QImage& image) {
        image_ = image;
        updateGeometry();
        update();
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        if (image_.isNull() || image_.width() <= 0) {
            return 0;
        }
        return std::min(kMaxPictureHeight, int(double(width) * image_.height() / image_.width()));
    }
    QSize sizeHint() const override { return {200, heightForWidth(200)}; }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 10, 10);
        painter.setClipPath(clip);
        painter.fillRect(rect(), secondary(*this, 0.08));
        if (image_.isNull()) {
            return;
        }
        const QSize shown = image_.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
        painter.drawImage(target, image_);
    }

private:
    QImage image_;
};

PetStudioApprovalPanel::PetStudioApprovalPanel(PetStore& store, QWidget* parent)
    : PetStudioCard([](const QWidget& w) { return accent(w, 0.07); }, 12, parent), store_(store) {
    setObjectName(QStringLiteral("approvalPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    column->addWidget(
        symbolText(QStringLiteral("eye.fill"), kTitle, sized(12, QFont::DemiBold), primary(*this), this));
    column->addWidget(symbolText(QStringLiteral("sparkles"), QStringLiteral("此形象与动作由 AI 生成"),
                                 sized(10.5), secondary(*this), this));
    picture_ = new Picture(this);
    column->addWidget(picture_);
    auto* row = new QHBoxLayout;
    approve_ = new QPushButton(kApprove, this);
    approve_->setObjectName(QStringLiteral("approve"));
    makeProminent(approve_, sized(12, QFont::DemiBold), QStringLiteral("checkmark"));
    redraw_ = new QPushButton(kRedraw, this);
    redraw_->setObjectName(QStringLiteral("redraw"));
    makeStandard(redraw_, sized(12), QStringLiteral("arrow.counterclockwise"));
    row->addWidget(approve_);
    row->addWidget(redraw_);
    row->addStretch(1);
    QLabel* why =
        textLabel(QStringLiteral("动作会照这个形象来，所以先确认"), sized(10), secondary(*this), this);
    why->setWordWrap(true);
    row->addWidget(why);
    column->addLayout(row);
    // Neither button is ever disabled: the store answers only the first click.
    connect(approve_, &QPushButton::clicked, this,
            [this] { store_.answerImageApproval(ImageApprovalGate::Verdict::approved); });
    connect(redraw_, &QPushButton::clicked, this,
            [this] { store_.answerImageApproval(ImageApprovalGate::Verdict::redraw); });
    refresh();
}

PetStudioApprovalPanel::~PetStudioApprovalPanel() = default;

void PetStudioApprovalPanel::refresh() {
    const CreationState& creation = store_.creation();
    const std::optional<QString>& path = creation.previewStyled();
    image_ = creation.awaitingImageApproval() && path ? load(*path) : QImage();
    picture_->setImage(image_);
    setVisible(!image_.isNull());
}

const QImage& PetStudioApprovalPanel::load(const QString& path) {
    const QFileInfo info(path);
    const QDateTime modified = info.lastModified();
    const qint64 size = info.size();
    if (cache_ && cache_->path == path && cache_->modified == modified && cache_->size == size) {
        return cache_->image;
    }
    Cached fresh{path, modified, size, QImage()};
    // The styled picture came from the image service: decoded apart, under the picture reader's limits.
    if (info.isFile() && size > 0 && size <= kMaxImageBytes) {
        if (std::optional<ImageFile::Picture> picture = ImageFile::read(path)) {
            fresh.image = std::move(picture->image);
        }
    }
    cache_ = std::move(fresh);
    return cache_->image;
}

}  // namespace orvik
