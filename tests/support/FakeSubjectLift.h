#pragma once

#include <QAtomicInt>
#include <QPainter>
#include <QRegion>

#include "platform/SubjectLift.h"

namespace orvik::test {

// A segmentation that "finds" a fixed region of every image: the pixels inside it kept, the rest transparent
// black. An empty region finds no subject.
class FakeSubjectLift final : public SubjectLift {
public:
    explicit FakeSubjectLift(QRegion subject) : subject_(std::move(subject)) {}

    std::optional<QImage> lift(const QImage& image, bool cropped) const override {
        calls.fetchAndAddRelaxed(1);
        const QRegion found = subject_.intersected(image.rect());
        if (found.isEmpty()) {
            return std::nullopt;
        }
        QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        QPainter painter(&out);
        painter.setClipRegion(found);
        painter.drawImage(0, 0, image);
        painter.end();
        return cropped ? out.copy(found.boundingRect()) : out;
    }

    mutable QAtomicInt calls;

private:
    QRegion subject_;
};

}  // namespace orvik::test
