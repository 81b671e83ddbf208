// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// MainWindow: the program's one top-level window, skinned and without a frame, with two modes
// that share it. Cut mode shows the preview, the seek slider, the play controls, the start and
// end points and Convert; join mode shows the file list with its buttons and Merge.
//
// The workflows live in files of their own (add_files.cpp, preview_playback.cpp,
// cut_workflow.cpp, join_workflow.cpp, job_progress.cpp); this file's class holds the state they
// share. All members are used on the user-interface thread only, apart from the job record.

#include <QDialog>
#include <QHash>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

#include "engine/conversion_job.h"
#include "ui/main/main_texts.h"
#include "ui/session/preview_controller.h"

class JobProgressDialog;
class SeekSlider;
class CheckableList;
class SkinButton;
class LinkLabel;
class TimeEdit;
class PreviewSurface;
class QComboBox;
class QDropEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPainter;

class MainWindow : public QDialog {
    Q_OBJECT

  public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The control with this id (its object name); null when there is none.
    QWidget* Control(int id) const;

    // Files named on the command line, handed over once the window is shown.
    void OpenFilesFromCommandLine(const QStringList& paths);

    // The orderly end: hides the window at once, stops a running job and waits for its worker
    // (so the output is finished), stops the playback and joins its thread, then ends the
    // window's modal loop. Both the close button and the window manager's close come here.
    void CloseProgram();

    // ---- Start-up and modes ----
    void SwitchToCutMode();
    void SwitchToJoinMode();
    // Reloads mainTexts and every language-dependent text of the window.
    void ApplyLanguageTexts();
    void OnLanguageSelected(int position);

    // The tooltip of a child control, taken from mainTexts now; empty for none.
    QString TooltipText(int controlId) const;

    // ---- Adding files (add_files.cpp) ----
    void AddFilesCommand();
    void DropFilesCommand(const QStringList& paths);
    void LoadCutFile(const QString& path);
    // Draws the still frame (thumbnailFile) into the preview's rectangle.
    void DrawThumbnail(QPainter& painter, const QRect& target);
    // "wj" + file name + " " + "wx" in a message box.
    void ShowUnusableFileMessage(const QString& path);
    // Appends a ticked row for the file the job record has just probed.
    void AppendJoinRow(const QString& path);
    // Probes the loaded cut file again, so the record's probe fields describe it.
    void RestoreLoadedFileProbe();

    // ---- Preview playback (preview_playback.cpp) ----
    void OnPlayPause();
    void OnStopPlayback();
    // The playback's position: the time label and the slider follow it.
    void OnPlaybackPosition(double positionMs);
    // A seek of the running playback to thousandths of the duration. Returns at once; seeks
    // asked for before the posted one is made collapse into the latest.
    void SeekPlaybackToPermille(int permille);

    // ---- Cut workflow (cut_workflow.cpp) ----
    void SetStartPoint();
    void SetEndPoint();
    void OnTimeControlChanged(int controlId, int seconds);
    void OnSliderChanged(int controlId, int position);
    void OnTimeTextChanged(int controlId);
    void ConvertCommand();
    // The still frame of cutFilePath at currentPositionMs, shown in the preview.
    void ShowStillFrameAtPosition();
    // Left and Right: the position moves by deltaMs (a seek while playing, the still frame
    // while stopped).
    void MovePosition(int deltaMs);
    // The cut view's keys (Space, Left, Right, I, O, Ctrl+E); true when one was handled.
    bool HandleCutShortcut(QWidget* target, const QKeyEvent& key);

    // ---- Join workflow (join_workflow.cpp) ----
    void RemoveSelectedRow();
    void RemoveAllRows();
    void MoveRowUp();
    void MoveRowDown();
    void MergeCommand();
    // Column 0 of every row from fromRow on becomes its position plus one.
    void RenumberRows(int fromRow);
    // Moves a row (texts and tick) to another position, renumbers, selects it there.
    void MoveRow(int from, int to);
    // Rows can be dragged to another place within the list.
    void EnableRowDragging();
    // Whether a drag over the list carries one of its own rows.
    bool IsRowDrag(const QDropEvent& event) const;
    // A row of the list dropped on the list moves there; false for anything else.
    bool DropRowInList(QDropEvent& event);

    // ---- Job start and progress (job_progress.cpp) ----
    // Starts the worker on the filled job record and the job timer.
    void StartJob();
    void JobTimerTick();
    // The job's end, seen by the timer once the worker has returned: joins it, closes the
    // progress dialog and tells the outcome.
    void FinishJob();
    // Stop answered Yes in the progress dialog: the worker is stopped and joined; no outcome.
    void OnJobStopConfirmed();
    // The join list's status column and joinDoneCount from the entries' results.
    void UpdateJoinRowStatus();

    // ---- State shared by the workflows ----
    QString cutFilePath;      // the file loaded in cut mode; empty when none
    QString thumbnailFile;    // the still frame shown in the preview; empty before the first file
    QString outputPath;       // output of the job last started
    QString jobOutputFolder;  // its folder, opened after a success
    QString playbackState;    // kPlaybackReady, kPlaybackPaused or kPlaybackPlaying
    int32_t mode = 0;         // kModeCut or kModeJoin
    // The position shown and used by the points and the keys: the playback's while it plays,
    // the slider's or a time control's while stopped.
    double currentPositionMs = 0;
    PreviewController* previewController = nullptr;  // the preview's playback; a child
    int jobTimerId = 0;                              // the job timer; 0 while no job runs
    std::thread jobThread;  // the conversion worker; joined when the job ends or at the end
    bool openFolderWhenDone = true;
    bool directCutAllowed = true;
    int32_t joinDoneCount = 0;
    std::array<int32_t, kMaxJobFiles> entryRows{};  // list row of each job entry; -1 = free
    QPixmap backgroundImage;
    QString languageFileName;
    MainTexts mainTexts;

    TimeEdit* startTimeControl = nullptr;
    TimeEdit* endTimeControl = nullptr;
    SeekSlider* seekSlider = nullptr;
    CheckableList* fileList = nullptr;
    PreviewSurface* preview = nullptr;

    // ---- The running job ----
    JobProgressDialog* progressDialog = nullptr;  // while the progress dialog is up
    bool jobStoppedByUser = false;                // Stop answered Yes: the job tells no outcome
    // Written by the worker thread as it returns, read by the job timer.
    std::atomic<bool> jobWorkerEnded{true};

  protected:
    void OnInitDialog();
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  public slots:
    // Enter and Escape do not end the window.
    void accept() override {}
    void reject() override {}

  private:
    void CreateControls();
    void ConnectControls();
    void FillLanguageList();
    void PrepareFileList();
    void GiveButtonsPictures();
    void PrepareSeekSlider();
    void CreateTimeControls();
    void FitTextsToControls();
    void StopJobAndWait();
    void StopPlaybackAndWait();
    // The button and playbackState follow the playback's state.
    void ShowPlaybackState(PlaybackState state);
    SkinButton* Button(int id) const;
    QLabel* Label(int id) const;

    QHash<int, QRect> templateRects;  // each control's place in the template, in pixels
    QComboBox* languageList = nullptr;
    LinkLabel* howToLink = nullptr;
    LinkLabel* donateLink = nullptr;
    QLineEdit* startText = nullptr;
    QLineEdit* endText = nullptr;
    bool closing = false;
    // Dragging by a free spot when the window system cannot move the window itself.
    bool dragging = false;
    QPoint dragOffset;
    bool firstPaintReported = false;
};
