// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The cut view's state and work, without a window: the loaded file and its description, the one
// position that is both shown and used (by the start and end points, the arrow keys and Play),
// the start and end points, the still frame at the position, and the timeline of the file (its
// key frames and the peaks of its sound). Probes, still frames and the timeline run off the
// user-interface thread; a newer still frame request stops an older one, and a newer load stops
// an older load, so only the latest result is ever shown.
//
// The still frames come from a still-frame source that keeps the loaded file's decoder open, so
// a step or a short move forward decodes only the pictures in between. Once a still frame has
// come, the position is the time of that picture: what is shown, marked and cut is the same.
//
// Threads: every member belongs to the thread the session lives on (the user-interface thread).

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <vector>

#include "engine/media_file.h"
#include "ui/session/background_work.h"

class StillFrameSource;

class CutSession : public QObject {
    Q_OBJECT

  public:
    explicit CutSession(QObject* parent = nullptr);
    ~CutSession() override;

    // ---- The file ----
    // Probes the paths off this thread, in order; the last usable one is loaded (position and
    // points reset, a still frame at 0 asked for). The file loaded before stays when none is.
    // Ends with loadFinished.
    void Load(const QStringList& paths);
    bool Loading() const;
    bool HasFile() const { return !media_.path.empty(); }
    QString Path() const { return path_; }
    const MediaDescription& Media() const { return media_; }
    int DurationMs() const;
    // The file's size as the load found it (what a cut needs on disk at most).
    uint64_t FileSizeBytes() const { return fileSizeBytes_; }

    // ---- The position (ms from the beginning of the file) ----
    int PositionMs() const { return positionMs_; }
    // The user put the position here (the slider while stopped, the arrow keys, a time
    // control): clamped to the file, shown, and its still frame asked for.
    void MoveTo(int ms);
    // The playback's position, shown as it plays; no still frame is made for it.
    void FollowPlayback(int ms);
    // The playback stopped or reached the end: the position goes back to 0, with its still frame.
    void Rewind();
    // One picture on (+1) or back (-1) from the picture shown; the position becomes its time.
    void StepPicture(int direction);

    // The slider's thousandths of the duration for a time, and back; a file without a duration
    // has only position 0, and nothing divides by zero.
    int PermilleOf(int ms) const;
    int MsOfPermille(int permille) const;

    // ---- Start and end points ----
    int StartMs() const { return startMs_; }
    int EndMs() const { return endMs_; }
    // The start point at the position; the end goes back to the end of the file.
    void MarkStart();
    // The end point at the position; a position at or before the start swaps them: the old
    // start becomes the end and the position the start.
    void MarkEnd();
    // A time control's value; the position moves there too.
    void SetStartMs(int ms);
    void SetEndMs(int ms);
    // The clip's length; 0 when the end is not after the start.
    int LengthMs() const;

    // ---- The still frame ----
    // Still frames are reduced to fit this box (the preview's size); 0 keeps the decoded size.
    void SetStillFrameBox(int width, int height);
    // The latest still frame made; null before the first.
    std::shared_ptr<const StillFrame> CurrentStillFrame() const { return stillFrame_; }
    // Stops the loads and still frames being made and waits for them (the program's end).
    void StopWork() { work_.StopAndWait(); }
    // Whether a still frame or a load is being made.
    bool Busy() const { return work_.Busy(); }

    // ---- The timeline (made in the background after each load; no busy cursor) ----
    // The file times of the key frames, ascending; empty until known.
    const std::vector<double>& KeyFramesSec() const { return keyFramesSec_; }
    bool KeyFramesKnown() const { return keyFramesKnown_; }
    // Where a direct cut from the start point really starts (ms); the start point itself while
    // the key frames are not known.
    int DirectCutStartMs() const;
    // The sound's peaks, one per kWaveformBucketSec; empty for a file without sound or before
    // they are known.
    const std::vector<float>& WaveformPeaks() const { return waveformPeaks_; }
    bool WaveformKnown() const { return waveformKnown_; }
    // Where the peaks are cached; empty (the default) for the user's cache folder.
    void SetWaveformCacheFolder(const QString& folder) { waveformCacheFolder_ = folder; }
    // Whether the key frames or the waveform are still being made.
    bool TimelineBusy() const { return timelineWork_.Busy(); }

    // ---- Hover pictures (a small picture of any time, from a still-frame source of its own) ----
    // Asks for the picture shown at `ms`, reduced to the box; a newer request stops an older one.
    void RequestHoverPicture(int ms, int width, int height);
    std::shared_ptr<const StillFrame> HoverPicture() const { return hoverPicture_; }

  signals:
    // A load has ended: `loaded` when a file was loaded; `refused` lists the files that were not,
    // each with its reason.
    void loadFinished(bool loaded, const std::vector<RefusedFile>& refused);
    void positionChanged(int ms);
    void pointsChanged(int startMs, int endMs);
    // A still frame of the current file at `timeMs` is ready (CurrentStillFrame holds it).
    void stillFrameChanged(int timeMs);
    void busyChanged(bool busy);
    // The key frames, or the waveform, of the loaded file are known.
    void keyFramesChanged();
    void waveformChanged();
    // The hover picture asked for at `ms` is ready (HoverPicture holds it).
    void hoverPictureChanged(int ms);

  private:
    void Loaded(const MediaDescription& media, uint64_t sizeBytes);
    void SetPoints(int startMs, int endMs);
    void SetPosition(int ms);
    void RequestStillFrame();
    // Runs a still frame request on the source; its picture's time becomes the position unless
    // the position was moved meanwhile.
    template <typename Ask>
    void RunStillFrame(Ask ask);
    void StartTimeline();

    QString path_;
    MediaDescription media_;
    uint64_t fileSizeBytes_ = 0;
    int positionMs_ = 0;
    int startMs_ = 0;
    int endMs_ = 0;
    int boxWidth_ = 0;
    int boxHeight_ = 0;
    std::shared_ptr<const StillFrame> stillFrame_;
    int stillFrameTimeMs_ = -1;   // the time of the still frame shown or on its way; -1 none
    int shownPictureMs_ = -1;     // the time of the picture the source gave last; -1 none
    std::stop_source loadStop_;   // the latest load
    std::stop_source frameStop_;  // the latest still frame
    bool loading_ = false;
    // Counts the moves of the position from outside, so a still frame that comes after another
    // move does not take the position back.
    uint64_t positionMoves_ = 0;
    std::shared_ptr<StillFrameSource> frames_;       // the loaded file's pictures
    std::shared_ptr<StillFrameSource> hoverFrames_;  // the same file, for hover pictures
    std::shared_ptr<const StillFrame> hoverPicture_;
    std::stop_source hoverStop_;
    std::stop_source timelineStop_;
    std::vector<double> keyFramesSec_;
    bool keyFramesKnown_ = false;
    std::vector<float> waveformPeaks_;
    bool waveformKnown_ = false;
    QString waveformCacheFolder_;
    BackgroundWork work_;
    BackgroundWork timelineWork_;
};
