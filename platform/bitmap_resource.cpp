#include "platform/bitmap_resource.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

#include "app/program_folder.h"

namespace {

qreal DevicePixelRatio() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? qApp->devicePixelRatio()
                                                                        : 1.0;
}

QPixmap RenderSvg(const QString& path, QSize size) {
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) {
        return {};
    }
    if (size.isEmpty()) {
        size = renderer.defaultSize();
    }
    const qreal ratio = DevicePixelRatio();
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}

}  // namespace

QPixmap LoadBitmapResource(int resourceNumber, QSize size) {
    const QString stem = QStringLiteral(":/bitmaps/%1").arg(resourceNumber);
    if (QFile::exists(stem + ".svg")) {
        return RenderSvg(stem + ".svg", size);
    }
    QPixmap pixmap(stem + ".png");
    if (!pixmap.isNull() && !size.isEmpty() && pixmap.size() != size) {
        pixmap = pixmap.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return pixmap;
}

QPixmap LoadSkinPicture(const QString& fileName) {
    const QString skinsFolder = ProgramFilePath(ProgramFile::SkinsFolder);
    QStringList candidates{
        QDir::current().filePath(QString::fromLatin1(kSkinsFolderName) + '/' + fileName)};
    if (!skinsFolder.isEmpty()) {
        candidates.append(QDir(skinsFolder).filePath(fileName));
    }
    for (const QString& path : candidates) {
        if (QFile::exists(path)) {
            QPixmap pixmap(path);
            if (!pixmap.isNull()) {
                return pixmap;
            }
        }
    }
    return QPixmap(QStringLiteral(":/images/") + fileName);
}
