// SPDX-License-Identifier: GPL-3.0-or-later
// Adding files: the open-file chooser, dropped files and files named on the command line, for
// cutting (the cut session loads the last usable one) or for the join list (every usable one
// gets a row). The files are read by the sessions off this thread; what they refuse is told in
// one message.

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QUrl>

#include "platform/message_box.h"
#include "platform/modal_runner.h"
#include "ui/main/main_constants.h"
#include "ui/main/main_window.h"
#include "ui/main/preview_surface.h"
#include "ui/main/still_frame.h"
#include "ui/session/cut_session.h"
#include "ui/session/join_list_model.h"

namespace {

QString FileNameOf(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

}  // namespace

void MainWindow::ShowRefusedFiles(const std::vector<RefusedFile>& refused) {
    if (refused.empty()) {
        return;
    }
    QStringList lines;
    for (const RefusedFile& file : refused) {
        lines << mainTexts_.Text(kMessageSection, "wj") +
                     FileNameOf(QString::fromStdString(file.path)) + QLatin1Char(' ') +
                     mainTexts_.Text(kMessageSection, "wx") + QStringLiteral(" (") +
                     QString::fromStdString(MediaRefusalText(file.refusal, file.code)) +
                     QLatin1Char(')');
    }
    ShowMessageBox(this, lines.join(QLatin1Char('\n')));
}

void MainWindow::AddFilesCommand() {
    const QString filter = mainTexts_.Text(kInterfaceSection, "symtwj") + QStringLiteral(" (") +
                           QLatin1String(kVideoFilePatterns) + QStringLiteral(");;") +
                           mainTexts_.Text(kInterfaceSection, "sywj") + QStringLiteral(" (") +
                           QLatin1String(kAllFilesPattern) + QLatin1Char(')');
    const QStringList paths = ChooseFilesToOpen(this, QString(), QString(), filter);
    if (paths.isEmpty()) {
        return;
    }
    if (mode_ == Mode::kJoin) {
        joinList_->AddFiles(paths);
    } else {
        // The last usable file of the selection is loaded.
        cut_->Load(paths);
    }
}

void MainWindow::DropFilesCommand(const QStringList& paths) {
    if (paths.isEmpty()) {
        return;
    }
    if (mode_ == Mode::kJoin) {
        joinList_->AddFiles(paths);
    } else {
        // Cut mode: the first file only.
        cut_->Load({paths.first()});
    }
}

void MainWindow::OpenFilesFromCommandLine(const QStringList& paths) {
    QStringList files;
    for (const QString& path : paths) {
        // A file manager passes plain paths or file URLs.
        const QUrl url(path);
        files << QFileInfo(url.isLocalFile() ? url.toLocalFile() : path).absoluteFilePath();
    }
    if (files.isEmpty()) {
        return;
    }
    if (files.size() > 1) {
        SwitchToJoinMode();
        joinList_->AddFiles(files);
        return;
    }
    DropFilesCommand(files);
}

void MainWindow::OnJoinFilesAdded(int added, const std::vector<RefusedFile>& refused) {
    Q_UNUSED(added);
    ShowRefusedFiles(refused);
}

void MainWindow::OnCutLoadFinished(bool loaded, const std::vector<RefusedFile>& refused) {
    if (loaded) {
        ShowLoadedCutFile();
    }
    ShowRefusedFiles(refused);
}

void MainWindow::TellStillFrameBox() {
    const QSize box = previewSurface_->size() * previewSurface_->devicePixelRatioF();
    cut_->SetStillFrameBox(box.width(), box.height());
}

void MainWindow::OnStillFrameChanged() {
    const std::shared_ptr<const StillFrame> frame = cut_->CurrentStillFrame();
    if (frame == nullptr || !frame->ok()) {
        return;
    }
    // Copied out of the session's rows, so the picture owns its pixels.
    stillFrame_ =
        QImage(frame->rgb.data(), frame->width, frame->height, frame->stride, QImage::Format_RGB888)
            .copy();
    previewSurface_->SetShowsStillFrame(true);
    previewSurface_->update();
}

void MainWindow::DrawStillFrame(QPainter& painter, const QRect& target) {
    if (stillFrame_.isNull()) {
        return;
    }
    painter.fillRect(target, Qt::black);
    DrawStillPicture(painter, target, stillFrame_);
}
