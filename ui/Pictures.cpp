#include "ui/Pictures.h"

#include "capture/BrowserRegistry.h"

#include <QDir>
#include <QHash>

namespace velkin {
namespace {

const QString kFolder = QStringLiteral(":/icons/");

// The image list's files carry their index in the name: item-NN-what.svg.
QString ImageListFile(int index) {
    static const QHash<int, QString> files = [] {
        QHash<int, QString> map;
        const QStringList names = QDir(kFolder).entryList({QStringLiteral("item-*.svg")}, QDir::Files);
        for (const QString& name : names) {
            bool ok = false;
            const int n = name.mid(5, 2).toInt(&ok);
            if (ok)
                map.insert(n, name);
        }
        return map;
    }();
    return files.value(index);
}

} // namespace

QIcon NamedPicture(const QString& fileName) {
    const QString path = kFolder + fileName;
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

QIcon ProgramIcon() { return NamedPicture(QStringLiteral("app.svg")); }

QIcon ImageListIcon(int index) {
    switch (index) { // the tray's state pictures have files of their own
    case 1: return NamedPicture(QStringLiteral("tray-normal.svg"));
    case 2: return NamedPicture(QStringLiteral("tray-no-database.svg"));
    case 10: return NamedPicture(QStringLiteral("tray-locked.svg"));
    default: break;
    }
    if (index >= BrowserRegistry::kFirstAppendedImage) {
        // A custom browser's picture: an icon of the desktop's theme, or an icon file.
        const QString picture = QString::fromStdString(TheBrowserRegistry().AppendedPicture(index));
        if (picture.isEmpty())
            return QIcon();
        return picture.startsWith('/') ? QIcon(picture) : QIcon::fromTheme(picture);
    }
    const QString file = ImageListFile(index);
    return file.isEmpty() ? QIcon() : NamedPicture(file);
}

QIcon TraySyncFrame(int frame) { return NamedPicture(QStringLiteral("tray-sync-%1.svg").arg(frame & 3)); }

} // namespace velkin
