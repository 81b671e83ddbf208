// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The progress dialog of a running cut or join job. It never reads the job itself: its owner
// writes its two lines and two bars as the job reports progress and ends it with CloseRoutine
// when the job is over. Its own work is Stop (and the close button) with a question, the check
// box that asks for the output folder to be opened when the job has finished, and its skin.
//
// Caller: start the job, then run the dialog with RunModal (parent: the main window). The texts
// come from the language selected at the moment it is shown; the check box starts from DIR/open.
// While it runs:
// - SetCurrentLine / SetOverallLine / SetCurrentPercent / SetOverallPercent: the progress;
// - OpenFolderWhenDone() (and the signal OpenFolderWhenDoneChanged): the check box;
// - CloseRoutine(): the job ended; saves the check box to DIR/open and ends the dialog, accepted.
// Stop or close answered Yes (AskYesNo, "The task is running! Do you want to cancel it？") saves
// the box too, emits StopConfirmed (the owner stops the job) and ends the dialog. A close request
// from the window system is the same. Escape and Enter cannot end the dialog.

#include <QString>

#include "ui/dialogs/skinned_dialog.h"

class QCheckBox;
class QProgressBar;

class JobProgressDialog : public SkinnedDialog {
    Q_OBJECT

  public:
    explicit JobProgressDialog(QWidget* parent = nullptr);

    void SetCurrentLine(const QString& text);
    void SetOverallLine(const QString& text);
    void SetCurrentPercent(int percent);
    void SetOverallPercent(int percent);

    bool OpenFolderWhenDone() const;

    // Ends the dialog without asking: DIR/open saved, accepted.
    void CloseRoutine();

  signals:
    // The user confirmed Stop (or the window system closed the dialog): the owner stops the job.
    void StopConfirmed();
    void OpenFolderWhenDoneChanged(bool open);

  protected:
    void InitDialog() override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void OnStop();
    void EndJob(bool userStopped);

    QLabel* currentCaption = nullptr;
    QLabel* currentLine = nullptr;
    QProgressBar* currentBar = nullptr;
    QLabel* overallCaption = nullptr;
    QLabel* overallLine = nullptr;
    QProgressBar* overallBar = nullptr;
    QCheckBox* openFolderCheck = nullptr;
    ClickableLabel* openFolderLabel = nullptr;
    DialogButton* stopButton = nullptr;
    DialogButton* closeButton = nullptr;
    bool ending = false;
};
