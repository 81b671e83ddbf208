// Adding files: the open-file chooser, dropped files, loading a file for cutting (probe, still
// frame, file name, slider and time ranges) and rows of the join list.

#include <QPainter>

#include "ui/main/quillon_dlg.h"

void CQuillonDlg::AddFilesCommand() {}

void CQuillonDlg::DropFilesCommand(const QStringList& paths) {
    Q_UNUSED(paths);
}

void CQuillonDlg::LoadCutFile(const QString& path) {
    Q_UNUSED(path);
}

void CQuillonDlg::DrawThumbnail(QPainter& painter, const QRect& target) {
    Q_UNUSED(painter);
    Q_UNUSED(target);
}

void CQuillonDlg::OpenFilesFromCommandLine(const QStringList& paths) {
    Q_UNUSED(paths);
}
