// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The cut view's state and work, without a window: the loaded file and its description, the one
// position that is both shown and used (by the start and end points, the arrow keys and Play),
// the start and end points, and the still frame at the position. Probes and still frames run off
// the user-interface thread; a newer still frame request stops an older one, and a newer load
// stops an older load, so only the latest result is ever shown.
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

  signals:
    // A load has ended: `loaded` when a file was loaded; `refused` lists the files that were not,
    // each with its reason.
    void loadFinished(bool loaded, const std::vector<RefusedFile>& refused);
    void positionChanged(int ms);
    void pointsChanged(int startMs, int endMs);
    // A still frame of the current file at `timeMs` is ready (CurrentStillFrame holds it).
    void stillFrameChanged(int timeMs);
    void busyChanged(bool busy);

  private:
    void Loaded(const MediaDescription& media, uint64_t sizeBytes);
    void SetPoints(int startMs, int endMs);
    void SetPosition(int ms);
    void RequestStillFrame();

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
    std::stop_source loadStop_;   // the latest load
    std::stop_source frameStop_;  // the latest still frame
    bool loading_ = false;
    BackgroundWork work_;
};
