// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/preview_surface.h"

#include <QGuiApplication>
#include <QPainter>

namespace {

// The player's native window. Qt never paints it: the player's renderer owns its pixels, and
// a Qt paint between two pictures would flicker.
class PreviewVideoHost : public QWidget {
  public:
    explicit PreviewVideoHost(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Presses and drops go to the surface and the window, as over the still frame.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QPaintEngine* paintEngine() const override { return nullptr; }

  protected:
    void paintEvent(QPaintEvent*) override {}
};

}  // namespace

PreviewSurface::PreviewSurface(QWidget* parent) : QWidget(parent) {}

void PreviewSurface::SetStillFramePainter(StillFramePainter painter) {
    stillFramePainter = std::move(painter);
    update();
}

void PreviewSurface::SetShowsStillFrame(bool on) {
    showsStillFrame = on;
    update();
}

uintptr_t PreviewSurface::BeginPlayback() {
    if (videoHost == nullptr) {
        // Only the player's window and its ancestors become native; the window's other
        // controls stay ordinary widgets drawn through one back buffer.
        QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
        videoHost = new PreviewVideoHost(this);
        videoHost->setGeometry(rect());
    }
    videoHost->show();
    videoHost->raise();
    // SDL's X11 driver can wrap only an X11 window; any other handle would end the process.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return 0;
    }
    return static_cast<uintptr_t>(videoHost->winId());
}

void PreviewSurface::EndPlayback() {
    if (videoHost != nullptr) {
        videoHost->hide();
    }
}

QWidget* PreviewSurface::PlaybackWindow() const {
    return videoHost != nullptr && videoHost->isVisible() ? videoHost : nullptr;
}

void PreviewSurface::resizeEvent(QResizeEvent*) {
    if (videoHost != nullptr) {
        videoHost->setGeometry(rect());
    }
}

void PreviewSurface::paintEvent(QPaintEvent*) {
    if (!showsStillFrame) {
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (stillFramePainter) {
        stillFramePainter(painter, rect());
    }
    ++stillFramesPainted;
}
