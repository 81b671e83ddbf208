// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// MainWindow: the program's one top-level window, skinned and without a frame, with two modes
// that share it. Cut mode shows the preview, the seek slider, the play controls, the start and
// end points and Convert; join mode shows the file list with its buttons and Merge.
//
// The window is a view over the sessions (ui/session/): the cut session holds the loaded file,
// the position, the points and the still frame; the join list model holds the join list; the job
// runner runs each cut or join in a child process; the preview controller plays the file. The
// window wires its controls to them and shows what they signal. Nothing here waits for a file, a
// decoder or a worker: what reads files runs in the sessions, off this thread, and while it runs
// the window shows a busy cursor.
//
// The workflows live in files of their own (add_files.cpp, preview_playback.cpp,
// cut_workflow.cpp, join_workflow.cpp, job_progress.cpp). Everything here belongs to the
// user-interface thread.

#include <QDialog>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "engine/job.h"
#include "engine/media_file.h"
#include "ui/main/main_texts.h"
#include "ui/session/preview_controller.h"

class CheckableList;
class CutListModel;
class CutSession;
class JobProgressDialog;
class JobRunner;
class JoinListModel;
class LinkLabel;
class PreviewController;
class PreviewSurface;
class QComboBox;
class QDropEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QPainter;
class SeekSlider;
class SkinButton;
class TimeEdit;
enum class PlaybackState;
struct JobEnd;
struct MergeCheck;

class MainWindow : public QDialog {
    Q_OBJECT

  public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The control with this id (its object name); null when there is none.
    QWidget* Control(int id) const;

    // Files named on the command line, handed over once the window is shown: one file is loaded
    // for cutting, several fill the join list.
    void OpenFilesFromCommandLine(const QStringList& paths);

    // The orderly end: hides the window at once, stops a running job (its partial output is
    // removed) and the playback, waits for both with a bound, then ends the window's modal loop.
    // The close button, the window manager's close and the termination signals come here.
    void CloseProgram();
    // The end when the process is about to exit without the event loop (the display is gone):
    // the job and the playback are stopped and waited for, with a bound.
    void StopEverythingNow();

    // ---- What the window shows, for tests and measurements ----
    const CutSession& Cut() const { return *cut_; }
    const JoinListModel& JoinList() const { return *joinList_; }
    const JobRunner& Jobs() const { return *jobs_; }
    const CutListModel& CutList() const { return *cutList_; }
    const PreviewController& Preview() const { return *preview_; }
    const MainTexts& Texts() const { return mainTexts_; }
    // Whether the window is in cut mode (else join mode).
    bool InCutMode() const { return mode_ == Mode::kCut; }
    // Whether a probe, a still frame, the merge check or a job's end is awaited.
    bool Busy() const { return busyCount_ > 0; }
    // The timeline's texts and pictures: where a direct cut starts (shown only when that is
    // before the start point), and the small picture over the slider where the pointer is.
    const QLabel& DirectCutStartLabel() const { return *directCutLabel_; }
    const QLabel& HoverPictureLabel() const { return *hoverLabel_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  public slots:
    // Enter and Escape do not end the window.
    void accept() override {}
    void reject() override {}

  private:
    enum class Mode { kCut, kJoin };

    // ---- Start-up and modes (main_window.cpp) ----
    void CreateControls();
    void ConnectControls();
    void ConnectSessions();
    void OnInitDialog();
    void FillLanguageList();
    void PrepareFileList();
    void GiveButtonsPictures();
    void PrepareSeekSlider();
    void CreateTimeControls();
    void FitTextsToControls();
    void SwitchToCutMode();
    void SwitchToJoinMode();
    // Reloads the texts and every language-dependent text of the window.
    void ApplyLanguageTexts();
    void OnLanguageSelected(int position);
    // The tooltip of a child control, taken from the texts now; empty for none.
    QString TooltipText(int controlId) const;
    // Counts what the window waits for and shows the busy cursor while it is more than 0.
    void SetBusy(bool busy);
    SkinButton* Button(int id) const;
    QLabel* Label(int id) const;

    // ---- Adding files (add_files.cpp) ----
    void AddFilesCommand();
    void DropFilesCommand(const QStringList& paths);
    // The cut session has loaded a file (or refused the ones asked for).
    void OnCutLoadFinished(bool loaded, const std::vector<RefusedFile>& refused);
    void OnJoinFilesAdded(int added, const std::vector<RefusedFile>& refused);
    // One message naming every refused file ("wj" + name + " " + "wx") with its reason.
    void ShowRefusedFiles(const std::vector<RefusedFile>& refused);
    // Draws the still frame into the preview's rectangle.
    void DrawStillFrame(QPainter& painter, const QRect& target);
    void OnStillFrameChanged();
    // The still frames are made at the preview's size in device pixels.
    void TellStillFrameBox();

    // ---- Preview playback (preview_playback.cpp) ----
    void OnPlayPause();
    void OnStopPlayback();
    void OnPlaybackStateChanged(PlaybackState state);
    void OnPlaybackPosition(double positionMs);
    void OnPlaybackEnded();

    // ---- The timeline along the slider (timeline_view.cpp) ----
    void CreateTimelineControls();
    void ConnectTimeline();
    void ShowKeyFrames();
    void ShowWaveform();
    void ShowDirectCutStart();
    void ShowHoverPicture();
    // The pointer over the slider asks for the picture under it; true when the event was one
    // of those (it still goes on to the slider).
    void HandleSliderHover(QEvent* event);
    // A playback that runs or is paused ends where it is: the still frames take over from there.
    void EndPlaybackHere();
    // The position moves to `ms` (a seek while playing, the exact still frame otherwise).
    void MovePositionTo(int ms);
    // `,` and `.`: one picture back or on; a playback ends where it is first.
    void StepPicture(int direction);

    // ---- Cut workflow (cut_workflow.cpp) ----
    // The cut session has loaded a file: the playback of the one before stops, and the name,
    // the duration, the time controls' range, the points and the position show the new one.
    void ShowLoadedCutFile();
    void SetStartPoint();
    void SetEndPoint();
    void OnTimeControlChanged(int controlId, int seconds);
    void OnSliderChanged(int controlId, int position);
    void OnTimeTextChanged(int controlId);
    void OnPositionChanged(int ms);
    void OnPointsChanged(int startMs, int endMs);
    void ConvertCommand();
    // Left and Right (Shift: one second): the position moves by deltaMs (a seek while playing,
    // the exact still frame while stopped or paused).
    void MovePosition(int deltaMs);
    // The cut view's keys (Space, Left, Right, Shift+Left, Shift+Right, comma, full stop, Home,
    // End, I, O, Ctrl+E); true when one was handled.
    bool HandleCutShortcut(QWidget* target, const QKeyEvent& key);
    void SetReadingTabOrder();

    // ---- The cut list (cut_list_view.cpp) ----
    void CreateCutList();
    void ApplyCutListTexts();
    void ShowCutList();
    void AddSegmentCommand();
    // Moves the preview to the row's segment and selects it; marking again edits it.
    void SelectSegment(int row);
    // The start or end was marked: the selected row takes the new points.
    void SegmentMarked();
    // Delete and Ctrl+Up/Down on the list; true when one was handled.
    bool HandleCutListKey(const QKeyEvent& key);
    void ShowCutListMenu(const QPoint& globalPosition);
    void ExportCutListCommand();
    void ImportCutListCommand();
    // Convert with a cut list: the segments joined into one file, or a queue of one cut each.
    void ConvertSegments(const CutRequest& base, const QString& outputFolder);

    // ---- Join workflow (join_workflow.cpp) ----
    void RemoveSelectedRow();
    void RemoveAllRows();
    void MoveRowUp();
    void MoveRowDown();
    void MoveRow(int from, int to);
    void MergeCommand();
    void OnMergeChecked(const MergeCheck& check);
    // Rows can be dragged to another place within the list.
    void EnableRowDragging();
    // Whether a drag over the list carries one of its own rows.
    bool IsRowDrag(const QDropEvent& event) const;
    // A row of the list dropped on the list moves there; false for anything else.
    bool DropRowInList(QDropEvent& event);

    // ---- Jobs (job_progress.cpp) ----
    // What the window remembers of the job it started, to tell its end.
    struct RunningJob {
        bool join = false;
        std::vector<std::string> inputs;
        std::vector<int> rowIds;  // join: the rows of the inputs
        std::string output;       // the name asked for
        QString outputFolder;
        bool directCut = false;  // a cut by stream copy
    };
    // Starts the job and shows the progress dialog until it ends or the user stops it.
    void StartJob(RunningJob job, const CutRequest* cut, const JoinRequest* join,
                  const SegmentsRequest* segments = nullptr);
    // A queue of cuts, one after another; a failing one does not stop the others, and the end
    // lists each one's result.
    void StartCutQueue(std::vector<CutRequest> cuts, const QString& outputFolder);
    void StartNextQueuedCut();
    void ShowQueueOutcome();
    void OnJobProgress(const JobProgress& progress);
    void OnJobFinished(const JobEnd& end);
    // Stop answered Yes in the progress dialog: the job is asked to stop; its end tells that
    // nothing was kept.
    void OnJobStopConfirmed();

    // ---- The sessions ----
    std::unique_ptr<CutSession> cut_;
    std::unique_ptr<JoinListModel> joinList_;
    std::unique_ptr<JobRunner> jobs_;
    std::unique_ptr<CutListModel> cutList_;
    std::unique_ptr<PreviewController> preview_;

    // ---- What the view keeps ----
    Mode mode_ = Mode::kCut;
    QImage stillFrame_;  // the cut session's still frame as a picture; null before the first
    bool openFolderWhenDone_ = true;
    bool directCutAllowed_ = true;
    bool movingBySlider_ = false;  // the position comes from the slider: it stays where it is
    int busyCount_ = 0;
    std::unique_ptr<RunningJob> runningJob_;
    JobProgressDialog* progressDialog_ = nullptr;  // while the progress dialog is up
    // The queue of cuts in work: the requests, the next to start, and each ended one's end.
    std::vector<CutRequest> queue_;
    size_t queueNext_ = 0;
    std::vector<JobEnd> queueEnds_;
    QString queueOutputFolder_;
    bool queueStopAll_ = false;
    QTreeWidget* cutListView_ = nullptr;
    QPushButton* cutListAdd_ = nullptr;
    bool focusFromKeyboard_ = false;  // the last focus change came from Tab or Shift+Tab
    bool jobStoppedByUser_ = false;   // Stop answered Yes: the stop is told
    QPixmap backgroundImage_;
    QString languageFileName_;
    MainTexts mainTexts_;
    QHash<int, QRect> templateRects_;  // each control's place in the template, in pixels

    // ---- Controls ----
    TimeEdit* startTimeControl_ = nullptr;
    TimeEdit* endTimeControl_ = nullptr;
    SeekSlider* seekSlider_ = nullptr;
    CheckableList* fileList_ = nullptr;
    PreviewSurface* previewSurface_ = nullptr;
    QComboBox* languageList_ = nullptr;
    LinkLabel* howToLink_ = nullptr;
    LinkLabel* donateLink_ = nullptr;
    QLineEdit* startText_ = nullptr;
    QLineEdit* endText_ = nullptr;
    QLabel* directCutLabel_ = nullptr;
    QLabel* hoverLabel_ = nullptr;
    bool pointerOverSlider_ = false;  // hover pictures are wanted

    bool closing_ = false;
    // Dragging by a free spot when the window system cannot move the window itself.
    bool dragging_ = false;
    QPoint dragOffset_;
    bool firstPaintReported_ = false;
};
