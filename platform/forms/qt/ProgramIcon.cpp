#include "ProgramIcon.h"

#include <QDir>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <map>

namespace {

constexpr int LargestWindowIcon = 64;

// Qt's own engine for files decodes every picture as it is added.
class OnDemandIconEngine final : public QIconEngine
{
public:
    explicit OnDemandIconEngine(std::map<int, QString> files) : files_(std::move(files)) {}

    QPixmap pixmap(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        // The smallest picture at least as large as asked for, else the largest.
        auto file = files_.lower_bound(std::max(size.width(), size.height()));
        if (file == files_.end())
            file = std::prev(file);
        // Read as the PNG it is: guessing the format would load every image plugin first.
        QImageReader reader(file->second, "png");
        reader.setAutoDetectImageFormat(false);
        QPixmap picture = QPixmap::fromImage(reader.read());
        if (!picture.isNull() && picture.size() != size)
            picture = picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return picture;
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    // The sizes a window's icon property carries. The X11 platform decodes and sends every
    // size offered here when a window is created, so the large pictures, which only launchers
    // show (from the installed icon theme, not from the window), stay out of it; pixmap() still
    // draws them when asked for.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const auto &[side, file] : files_)
            if (side <= LargestWindowIcon)
                sizes << QSize(side, side);
        return sizes;
    }

    QIconEngine *clone() const override { return new OnDemandIconEngine(files_); }

private:
    std::map<int, QString> files_; // by size
};

} // namespace

namespace ProgramIcon {

QIcon FromResources(const QString &folder)
{
    std::map<int, QString> files;
    const QDir dir(folder);
    // A name filter would compile a regular expression, which costs the idle program half a MiB
    // of PCRE2 for one suffix.
    for (const QString &name : dir.entryList(QDir::Files)) {
        if (!name.endsWith(u".png"))
            continue;
        bool ok = false;
        const int side = name.section(u'-', -1).section(u'.', 0, 0).toInt(&ok);
        if (ok && side > 0)
            files[side] = dir.filePath(name);
    }
    return files.empty() ? QIcon() : QIcon(new OnDemandIconEngine(std::move(files)));
}

} // namespace ProgramIcon
