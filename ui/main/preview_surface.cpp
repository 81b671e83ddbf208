#include "ui/main/preview_surface.h"

#include <QPainter>

PreviewSurface::PreviewSurface(QWidget* parent) : QWidget(parent) {}

void PreviewSurface::SetStillFramePainter(StillFramePainter painter) {
    stillFramePainter = std::move(painter);
    update();
}

void PreviewSurface::SetShowsStillFrame(bool on) {
    showsStillFrame = on;
    update();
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
}
