#include "panel/PersonaAvatar.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "core/Graphemes.h"
#include "core/OrvikTheme.h"
#include "panel/IdleMotion.h"
#include "panel/OrvikView.h"
#include "platform/ImageFile.h"

namespace orvik {

namespace {

// An avatar is a small picture made by the pet pipeline; anything far larger is not one.
constexpr qint64 kMaxPictureBytes = 16 * 1024 * 1024;
// Limits the longer side of the picture kept in memory: 960 by 720 becomes 480 by 360, and smaller
// pictures keep their size.
constexpr int kMaxPictureSide = 480;
// The middle of the design rectangle, where the glow is centred too.
constexpr QPointF kCentre(OrvikView::kDesignSize.width() / 2, OrvikView::kDesignSize.height() / 2);

}  // namespace

PersonaAvatar::PersonaAvatar(QWidget* parent) : QWidget(parent), ticker_(this) {
    // Clicks and hovering go through to the widget underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(box_);
}

PersonaAvatar::~PersonaAvatar() = default;

QString PersonaAvatar::discText(const OrvikPersona& persona) {
    if (persona.tier == 3) {
        return QStringLiteral("✨");
    }
    return Graphemes::left(persona.name, 1);
}

// Runs on a worker thread, so it must not touch the widget or its members. The file's size is
// checked before decoding, and each failure comes back as an empty result.
std::optional<QImage> PersonaAvatar::loadPicture(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || info.size() > kMaxPictureBytes) {
        return std::nullopt;
    }
    // The path comes from the settings, the file from anywhere: decoded by the picture reader, under its
    // limits.
    std::optional<ImageFile::Picture> picture = ImageFile::read(path);
    if (!picture || picture->image.isNull()) {
        return std::nullopt;
    }
    QImage image = std::move(picture->image);
    if (std::max(image.width(), image.height()) > kMaxPictureSide) {
        image = image.scaled(kMaxPictureSide, kMaxPictureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

void PersonaAvatar::setPersona(const OrvikPersona& persona) {
    // Read again on every change: a pet's picture may be rewritten under the same name. The picture shown
    // stays until the new one is in when the path is the same.
    if (persona.avatarPath != persona_.avatarPath) {
        picture_.reset();
    }
    persona_ = persona;
    // Raised even when the new persona has no picture, so that a read still under way for the
    // previous one cannot put its picture here.
    ++readEpoch_;
    reading_ = persona.avatarPath.has_value();
    if (reading_) {
        read(*persona.avatarPath, readEpoch_);
    }
    choose();
}

void PersonaAvatar::choose() {
    // A loaded picture wins for every tier; without one, tier 1 gets the mascot and the others the
    // disc.
    look_ = picture_ ? Look::picture : persona_.tier == 1 ? Look::mascot : Look::disc;
    update();
}

// The path is taken by value because the coroutine outlives the call that started it.
QCoro::Task<> PersonaAvatar::read(QString path, quint64 epoch) {
    const QPointer<PersonaAvatar> self(this);
    // The reader may take its whole time limit: the stand-in shows meanwhile.
    QFuture<std::optional<QImage>> reading = QtConcurrent::run([path] { return loadPicture(path); });
    std::optional<QImage> picture = co_await reading;
    // The widget may have been destroyed during the wait, so self is tested first: readEpoch_ is a
    // member and can be read only while the widget lives.
    if (!self || epoch != readEpoch_) {
        co_return;
    }
    reading_ = false;
    // A failed read stores an empty value, which removes an older picture and brings back the
    // mascot or disc. pictureRead() is emitted in that case too.
    picture_ = std::move(picture);
    choose();
    emit pictureRead();
}

void PersonaAvatar::setMood(const QString& mood) {
    mood_ = mood;
    update();
}

// The scale is not derived from the box: a pair that does not match leaves a margin or gets
// clipped.
void PersonaAvatar::setBox(QSize box, double scale) {
    box_ = box;
    scale_ = scale;
    setFixedSize(box_);
    update();
}

void PersonaAvatar::restyle() {
    update();
}

void PersonaAvatar::paintAt(QPainter& painter, double t) const {
    const Appearance appearance = PanelStyle::appearance(*this);
    if (look_ == Look::mascot) {
        OrvikView::paint(painter, mood_, t, appearance);
        return;
    }
    const QColor accent = OrvikTheme::accent(mood_).resolve(appearance);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    OrvikView::paintGlow(painter, accent, 120);
    const IdleMotion motion = IdleMotion::forMood(mood_);
    if (look_ == Look::picture && picture_) {
        // The picture is fitted into 120 by 116 about the design centre, and small ones are
        // enlarged. One of 480 by 240 becomes 120 by 60, with its top at y = 30.
        const QRectF box(kCentre.x() - 60, kCentre.y() - 58, 120, 116);
        const QSizeF fitted = QSizeF(picture_->size()).scaled(box.size(), Qt::KeepAspectRatio);
        const QRectF frame(box.center().x() - fitted.width() / 2, box.center().y() - fitted.height() / 2,
                           fitted.width(), fitted.height());
        // The second argument adds the motion to the transform in place. Without it the mapping
        // set up by paintEvent() would be replaced and the picture would land outside its box.
        painter.setTransform(motion.transform(t, frame), true);
        painter.drawImage(frame, *picture_);
    } else {
        const QRectF disc(kCentre.x() - 46, kCentre.y() - 46, 92, 92);
        painter.setTransform(motion.transform(t, disc), true);
        QLinearGradient gradient(disc.topLeft(), disc.bottomLeft());
        gradient.setColorAt(0, Color::orvikBody().resolve(appearance));
        gradient.setColorAt(1, accent);
        painter.setBrush(gradient);
        painter.drawEllipse(disc);
        painter.setFont(PanelStyle::font(42, QFont::Bold));
        painter.setPen(Color::abyss().resolve(appearance));
        painter.drawText(disc, Qt::AlignCenter, discText(persona_));
    }
    painter.restore();
}

void PersonaAvatar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The glow is wider than the box: 120 + 80 = 200 points, or 80 at a scale of 0.4, against a
    // box of 52.
    painter.setClipRect(rect());
    // Read from the last call to the first: the design centre moves to the origin, is scaled, then
    // goes to the middle of the widget. In a box of 52 the point (65, 60) lands on (26, 26).
    painter.translate(width() / 2.0, height() / 2.0);
    painter.scale(scale_, scale_);
    painter.translate(-kCentre);
    paintAt(painter, FrameTicker::now());
}

void PersonaAvatar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Paired with the stop in hideEvent(), so a hidden avatar asks for no frames.
    ticker_.start();
}

void PersonaAvatar::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    ticker_.stop();
}

}  // namespace orvik
