#include "ui/main/preview_surface.h"

#include <QPainter>

PreviewSurface::PreviewSurface(QWidget* parent) : QWidget(parent) {}

void PreviewSurface::SetStillFramePainter(StillFramePainter painter) {
    stillFramePainter = std::move(painter);
    update();
}

void PreviewSurface::paintEvent(QPaintEvent*) {
    if (stillFramePainter) {
        QPainter painter(this);
        stillFramePainter(painter, rect());
    }
}
