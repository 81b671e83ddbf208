// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/bitmap_resource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

#include "app/program_folder.h"

namespace {

// qobject_cast yields null when no application exists or it is only a QCoreApplication. Rendering
// then uses ratio 1 instead of asking a GUI object that is not there.
qreal DevicePixelRatio() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? qApp->devicePixelRatio()
                                                                        : 1.0;
}

// Null when the file is no valid SVG. An empty size means the drawing's own default size.
QPixmap RenderSvg(const QString& path, QSize size) {
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) {
        return {};
    }
    if (size.isEmpty()) {
        size = renderer.defaultSize();
    }
    const qreal ratio = DevicePixelRatio();
    // The pixmap holds device pixels and is tagged with the ratio, so it lays out at the logical
    // size: 32x32 at ratio 2 is a 64x64 pixmap drawn into a 32x32 logical rectangle.
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}

}  // namespace

// An existing SVG is returned even when it fails to render. A PNG is stretched, ignoring its
// aspect ratio, only when a size is given and differs, so a 16x16 PNG asked for at 24x24 comes
// back 24x24.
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

// The skins folder's SVG is used only when the current directory holds no such picture. A failed
// render falls back to the folder's own picture. completeBaseName drops only the last suffix, so
// "bk.png" looks for "bk.svg".
QPixmap LoadSkinPicture(const QString& fileName) {
    const QString skinsFolder = ProgramFilePath(ProgramFile::SkinsFolder);
    QStringList candidates{
        QDir::current().filePath(QString::fromLatin1(kSkinsFolderName) + '/' + fileName)};
    if (!skinsFolder.isEmpty()) {
        // A drawing shipped beside the picture is sharper at any scale than the picture.
        const QString shippedDrawing =
            QDir(skinsFolder).filePath(QFileInfo(fileName).completeBaseName() + ".svg");
        if (QFile::exists(shippedDrawing) && !QFile::exists(candidates.front())) {
            const QPixmap rendered = RenderSvg(shippedDrawing, QSize());
            if (!rendered.isNull()) {
                return rendered;
            }
        }
        candidates.append(QDir(skinsFolder).filePath(fileName));
    }
    // A file that exists but cannot be decoded is passed over for the next candidate.
    for (const QString& path : candidates) {
        if (QFile::exists(path)) {
            QPixmap pixmap(path);
            if (!pixmap.isNull()) {
                return pixmap;
            }
        }
    }
    // The built-in skin from its drawing, at the screen's pixel ratio; its PNG otherwise.
    const QString drawing =
        QStringLiteral(":/images/src/") + QFileInfo(fileName).completeBaseName() + ".svg";
    if (QFile::exists(drawing)) {
        const QPixmap rendered = RenderSvg(drawing, QSize());
        if (!rendered.isNull()) {
            return rendered;
        }
    }
    return QPixmap(QStringLiteral(":/images/") + fileName);
}
