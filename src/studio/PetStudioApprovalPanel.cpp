/*
 * Shows the styled picture of a new pet and passes the user's verdict on to the store. refresh()
 * identifies the picture file by path, time and size, then either takes the decoded image from the
 * cache or starts load() and shows a waiting frame. load() decodes on a worker thread, comes back
 * to the panel's own thread, fills the cache and calls refresh() again, which then finds the image
 * there. Image, cache and epoch are touched only on the panel's thread, so they need no lock.
 */
#include "studio/PetStudioApprovalPanel.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "platform/ImageFile.h"
#include "store/PetStore.h"
#include "ui/PanelStyle.h"

namespace orvik {

using namespace PanelStyle;

namespace {

constexpr int kMaxPictureHeight = 230;

}  // namespace

// The image scaled to fit, at most 230 pixels high, centred on a faint rounded frame as wide as the panel.
// While the image is decoded, the frame is as high as a square image would make it, with an activity
// indicator in its middle.
class PetStudioApprovalPanel::Picture : public QWidget {
public:
    explicit Picture(QWidget* parent) : QWidget(parent), waiting_(activityIndicator(this)) {
        setObjectName(QStringLiteral("styledImage"));
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // A child that was never hidden explicitly counts as visible to its parent, and
        // heightForWidth() would then reserve the waiting frame's height.
        waiting_->hide();
    }

    void setImage(const QImage& image, bool waiting) {
        image_ = image;
        waiting_->setVisible(waiting);
        // The height depends on the image and on the indicator, both set above, so the layout has
        // to ask for it again.
        updateGeometry();
        update();
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // isVisibleTo() ignores whether the panel itself is on screen. refresh() sets the image
        // before it shows the panel, when isVisible() would still be false.
        if (waiting_->isVisibleTo(this)) {
            return std::min(kMaxPictureHeight, width);
        }
        if (image_.isNull() || image_.width() <= 0) {
            return 0;
        }
        // At a width of 300, a 1000 x 500 image needs 150 pixels; a 300 x 600 one would need 600
        // and is held to 230.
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
        // Fits the whole image inside the widget, enlarging a small one. In a 300 x 230 frame a
        // 300 x 600 image becomes 115 x 230 and starts at x = 92, with the faint fill left on both
        // sides.
        const QSize shown = image_.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
        painter.drawImage(target, image_);
    }

    void resizeEvent(QResizeEvent* /*event*/) override {
        waiting_->move((width() - waiting_->width()) / 2, (height() - waiting_->height()) / 2);
    }

private:
    QImage image_;
    QProgressBar* waiting_;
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
    answers_ = new QWidget(this);
    // The buttons keep their place while the image is decoded: the panel does not grow when it arrives.
    QSizePolicy keepPlace = answers_->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    answers_->setSizePolicy(keepPlace);
    auto* row = new QHBoxLayout(answers_);
    row->setContentsMargins(0, 0, 0, 0);
    approve_ = new QPushButton(kApprove, answers_);
    approve_->setObjectName(QStringLiteral("approve"));
    makeProminent(approve_, sized(12, QFont::DemiBold), QStringLiteral("checkmark"));
    redraw_ = new QPushButton(kRedraw, answers_);
    redraw_->setObjectName(QStringLiteral("redraw"));
    makeStandard(redraw_, sized(12), QStringLiteral("arrow.counterclockwise"));
    row->addWidget(approve_);
    row->addWidget(redraw_);
    row->addStretch(1);
    QLabel* why =
        textLabel(QStringLiteral("动作会照这个形象来，所以先确认"), sized(10), secondary(*this), this);
    why->setWordWrap(true);
    row->addWidget(why);
    column->addWidget(answers_);
    // Neither button is ever disabled: the store answers only the first click. They show with the image.
    connect(approve_, &QPushButton::clicked, this,
            [this] { store_.answerImageApproval(ImageApprovalGate::Verdict::approved); });
    connect(redraw_, &QPushButton::clicked, this,
            [this] { store_.answerImageApproval(ImageApprovalGate::Verdict::redraw); });
    // Comes last because it uses the picture and the answer row built above.
    refresh();
}

PetStudioApprovalPanel::~PetStudioApprovalPanel() = default;

// Can be called at any time and as often as needed: it works from the creation state and the file
// as they are now, and an unchanged file costs no second decode.
void PetStudioApprovalPanel::refresh() {
    const CreationState& creation = store_.creation();
    const std::optional<QString>& path = creation.previewStyled();
    image_ = QImage();
    bool waiting = false;
    if (creation.awaitingImageApproval() && path) {
        const QFileInfo info(*path);
        const Version version{*path, info.lastModified(), info.size()};
        // A missing, empty or oversized file is cached as a null image, so the test below finds
        // it, no decode starts and the panel hides.
        if (!info.isFile() || version.size <= 0 || version.size > kMaxImageBytes) {
            cache_ = Cached{version, QImage()};
        }
        if (cache_ && cache_->version == version) {
            image_ = cache_->image;
        } else {
            waiting = true;
            // Repeated calls during a decode must not start it again. A different version does
            // start one, and its higher epoch makes the earlier result stale.
            if (loading_ != version) {
                loading_ = version;
                load(version, ++loadEpoch_);
            }
        }
    }
    picture_->setImage(image_, waiting);
    answers_->setVisible(!waiting);
    setVisible(waiting || !image_.isNull());
}

// Takes the version by value, because a coroutine's reference parameters could dangle once it is
// suspended.
QCoro::Task<> PetStudioApprovalPanel::load(Version version, quint64 epoch) {
    const QPointer<PetStudioApprovalPanel> self(this);
    // The styled picture came from the image service: decoded apart, under the picture reader's limits,
    // which may take the reader's whole time limit.
    QFuture<QImage> decoding = QtConcurrent::run([path = version.path] {
        std::optional<ImageFile::Picture> picture = ImageFile::read(path);
        return picture ? std::move(picture->image) : QImage();
    });
    QImage image = co_await decoding;
    // The panel may have been destroyed during the wait, so `self` is tested before the member
    // loadEpoch_ is read.
    if (!self || epoch != loadEpoch_) {
        co_return;
    }
    // A failed decode is kept too, as a null image: the file is not tried again until its time or
    // size changes.
    cache_ = Cached{std::move(version), std::move(image)};
    // Cleared before refresh(), which sets it again if the file has changed in the meantime.
    loading_.reset();
    refresh();
}

}  // namespace orvik
