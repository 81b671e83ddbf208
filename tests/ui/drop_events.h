// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Files dropped on a window as a file manager drops them, for the window tests and the preview
// benchmark.

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QStringList>
#include <QUrl>
#include <QWidget>

namespace window_test {

// Drops the URLs on the middle of the window, as a file manager does: enter, then drop.
inline void DropUrls(QWidget* window, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPointF point = QPointF(window->rect().center());
    QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
}
inline void DropFiles(QWidget* window, const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls << QUrl::fromLocalFile(path);
    }
    DropUrls(window, urls);
}
inline void DropFile(QWidget* window, const QString& path) {
    DropFiles(window, {path});
}

}  // namespace window_test
