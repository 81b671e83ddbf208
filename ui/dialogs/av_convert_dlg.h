// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The progress dialog of a running cut or join job. It never reads the job itself: the owner's
// job timer writes its two lines and two bars and ends it with CloseRoutine when the job is over.
// Its own work is Stop (and the close button) with a question, the check box that asks for the
// output folder to be opened when the job has finished, and its skin.
//
// Caller: start the job and the job timer, then run the dialog with RunModal (parent: the main
// window). The texts come from the language selected at the moment it is shown; the check box
// starts from DIR/open. While it runs:
// - SetCurrentLine / SetOverallLine / SetCurrentPercent / SetOverallPercent: the progress;
// - OpenFolderWhenDone() (and the signal OpenFolderWhenDoneChanged): the check box;
// - CloseRoutine(): the job ended; saves the check box to DIR/open, asks the worker to stop (a
//   finished worker ignores it) and ends the dialog, accepted.
// Stop or close answered Yes (AskYesNo, "The task is running! Do you want to cancel it？") does
// the same and emits StopConfirmed first: the owner stops its job timer then. A close request
// from the window system is the close routine. Escape and Enter cannot end the dialog.

#include <QString>

#include "ui/dialogs/skinned_dialog.h"

class QCheckBox;
class QProgressBar;

class CAVConvertDlg : public CSkinnedDialog {
    Q_OBJECT

  public:
    explicit CAVConvertDlg(QWidget* parent = nullptr);

    void SetCurrentLine(const QString& text);
    void SetOverallLine(const QString& text);
    void SetCurrentPercent(int percent);
    void SetOverallPercent(int percent);

    bool OpenFolderWhenDone() const;

    // Ends the dialog without asking: DIR/open saved, the job's stop flag set, accepted.
    void CloseRoutine();

  signals:
    // The user confirmed Stop (or the window system closed the dialog): the job's stop flag is
    // set; the owner stops its job timer.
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
    CClickLabel* openFolderLabel = nullptr;
    CDialogButton* stopButton = nullptr;
    CDialogButton* closeButton = nullptr;
    bool ending = false;
};
