// petart: draws the frames of the built-in pets.
//
//   petart <outdir> <pet>/<set>:<frames>[:loop] ...
//       writes <outdir>/pets/<pet>/<set>/00.png ... for every entry, their twins at twice the pixels for
//       dense screens <outdir>/pets@2x/<pet>/<set>/00.png ..., and for a pet's idle set the tray icon's
//       reduced frames cut from the plain files, <outdir>/pets/<pet>/idle.cut;
//   petart --sheet <file.png> <pet>/<set>:<frames>[:loop] ...
//       writes one contact sheet of the entries instead, every set on a dark and on a light row.
//
// A looping set spreads its frames over one period without repeating the first; a one-shot set ends on the
// pose it started from, so the pet goes back to its loop without a jump.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <cstdio>
#include <utility>

#include "PetArt.h"
#include "pet/MenubarFrames.h"

namespace {

struct Entry {
    QString pet;
    QString set;
    int frames = 0;
    bool loop = false;
};

bool parse(const QString& text, Entry& out) {
    const QStringList parts = text.split(QLatin1Char(':'));
    const QStringList names = parts.value(0).split(QLatin1Char('/'));
    bool ok = false;
    out.frames = parts.value(1).toInt(&ok);
    if (parts.size() < 2 || parts.size() > 3 || names.size() != 2 || !ok || out.frames < 2) {
        return false;
    }
    out.pet = names[0];
    out.set = names[1];
    out.loop = parts.size() == 3 && parts[2] == QLatin1String("loop");
    return !out.pet.isEmpty() && !out.set.isEmpty();
}

bool draw(const Entry& e, int index, QImage& image, int factor = 1) {
    image = QImage(petart::kSide * factor, petart::kSide * factor, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    petart::Frame f;
    f.index = index;
    f.count = e.frames;
    f.t = e.loop ? double(index) / e.frames : double(index) / (e.frames - 1);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(factor, factor);
    if (e.pet == QLatin1String("orvik")) {
        return petart::drawDeepSea(p, e.set, f);
    }
    if (e.pet == QLatin1String("anime")) {
        return petart::drawStarGirl(p, e.set, f);
    }
    return false;
}

// The tray icon's reduced frames, cut by the program's own code from the frame files as they were written, so
// that they equal what the program would cut from them; beside the set as idle.cut.
bool writeCut(const QString& dir, int frames) {
    QStringList files;
    for (int i = 0; i < frames; ++i) {
        files << dir + QStringLiteral("/%1.png").arg(i, 2, 10, QLatin1Char('0'));
    }
    files = orvik::MenubarFrames::sample(files);
    const QList<QImage> read = orvik::MenubarFrames::readFrames(files);
    if (read.size() != files.size()) {
        return false;
    }
    QStringList names;
    for (const QString& file : files) {
        names << file.mid(dir.size() + 1);
    }
    QFile out(dir + QStringLiteral(".cut"));
    const QByteArray bytes = orvik::MenubarFrames::encodeCut(names, orvik::MenubarFrames::coarseFrames(read));
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size();
}

int fail(const QString& message) {
    std::fprintf(stderr, "petart: %s\n", qPrintable(message));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool sheet = !args.isEmpty() && args.first() == QLatin1String("--sheet");
    if (sheet) {
        args.removeFirst();
    }
    if (args.size() < 2) {
        return fail(QStringLiteral("usage: petart [--sheet file.png | outdir] pet/set:frames[:loop] ..."));
    }
    const QString target = args.takeFirst();
    QList<Entry> entries;
    for (const QString& arg : args) {
        Entry e;
        if (!parse(arg, e)) {
            return fail(QStringLiteral("bad entry: ") + arg);
        }
        entries << e;
    }

    if (sheet) {
        constexpr int cell = 128;
        int columns = 0;
        for (const Entry& e : entries) {
            columns = std::max(columns, e.frames);
        }
        QImage out(columns * cell, int(entries.size()) * 2 * cell, QImage::Format_ARGB32_Premultiplied);
        out.fill(QColor(40, 40, 46));
        QPainter sheetPainter(&out);
        sheetPainter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (qsizetype row = 0; row < entries.size(); ++row) {
            sheetPainter.fillRect(0, int(row * 2 + 1) * cell, out.width(), cell, QColor(236, 238, 242));
            for (int i = 0; i < entries[row].frames; ++i) {
                QImage frame;
                if (!draw(entries[row], i, frame)) {
                    return fail(QStringLiteral("unknown set: ") + entries[row].pet + '/' + entries[row].set);
                }
                for (int shade = 0; shade < 2; ++shade) {
                    sheetPainter.drawImage(QRect(i * cell, int(row * 2 + shade) * cell, cell, cell), frame);
                }
            }
        }
        sheetPainter.end();
        return out.save(target) ? 0 : fail(QStringLiteral("cannot write ") + target);
    }

    for (const Entry& e : entries) {
        const QString where = e.pet + QLatin1Char('/') + e.set;
        const QString dir = target + QStringLiteral("/pets/") + where;
        const QString denseDir = target + QStringLiteral("/pets@2x/") + where;
        if (!QDir().mkpath(dir) || !QDir().mkpath(denseDir)) {
            return fail(QStringLiteral("cannot make ") + dir);
        }
        for (int i = 0; i < e.frames; ++i) {
            const QString name = QStringLiteral("/%1.png").arg(i, 2, 10, QLatin1Char('0'));
            for (const auto& [folder, factor] :
                 {std::pair{dir, 1}, std::pair{denseDir, petart::kDenseFactor}}) {
                QImage frame;
                if (!draw(e, i, frame, factor)) {
                    return fail(QStringLiteral("unknown set: ") + where);
                }
                if (!frame.convertToFormat(QImage::Format_ARGB32).save(folder + name)) {
                    return fail(QStringLiteral("cannot write ") + folder + name);
                }
            }
        }
        if (e.set == QLatin1String("idle") && !writeCut(dir, e.frames)) {
            return fail(QStringLiteral("cannot cut the tray frames of ") + dir);
        }
    }
    return 0;
}
