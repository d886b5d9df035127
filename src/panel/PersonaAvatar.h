#pragma once

#include <QCoroTask>
#include <QImage>
#include <QString>
#include <QWidget>
#include <optional>

#include "companion/OrvikPersona.h"
#include "ui/FrameTicker.h"
#include "ui/PanelStyle.h"

namespace orvik {

// The pet's vector picture, used wherever its frame animation cannot be shown: the persona's own image when
// it loads, the default pet's creature for the built-in persona, else a disc with the name's first character.
// Each sits on a glow in the mood's colour and moves gently while the widget is shown.
//
// The picture is laid out at 130 x 120 points; setBox draws it scaled about the centre of a box of another
// size, clipped to that box (the panel header's 52-point square).
class PersonaAvatar : public QWidget, public Restylable {
    Q_OBJECT
public:
    enum class Look { picture, mascot, disc };

    explicit PersonaAvatar(QWidget* parent = nullptr);
    ~PersonaAvatar() override;

    void setPersona(const OrvikPersona& persona);
    void setMood(const QString& mood);
    void setBox(QSize box, double scale);

    // The picture's look only once its file is read: it is read apart, and the mascot or the disc shows
    // until then.
    Look look() const { return look_; }
    // Whether the persona's picture is being read; pictureRead() says when it is done.
    bool isReading() const { return reading_; }
    // The disc's text: "✨" for a tier-3 persona, else the name's first character ("" for an empty name).
    static QString discText(const OrvikPersona& persona);
    // The persona's picture, when its file is a readable image of a sane size, at most 480 pixels on its
    // longer side. Decoded by the picture reader (ImageFile::read): blocks the calling thread meanwhile.
    static std::optional<QImage> loadPicture(const QString& path);
    // Whether its per-frame timer runs (only while shown).
    bool isTicking() const { return ticker_.isRunning(); }

    // Draws the picture at time t into the 130 x 120 design rectangle of the painter's coordinates.
    void paintAt(QPainter& painter, double t) const;

    void restyle() override;
    QSize sizeHint() const override { return box_; }

signals:
    void pictureRead();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QCoro::Task<> read(QString path, quint64 epoch);
    void choose();

    OrvikPersona persona_;
    QString mood_;
    std::optional<QImage> picture_;
    bool reading_ = false;
    quint64 readEpoch_ = 0;
    Look look_ = Look::mascot;
    QSize box_{130, 120};
    double scale_ = 1.0;
    FrameTicker ticker_;
};

}  // namespace orvik
