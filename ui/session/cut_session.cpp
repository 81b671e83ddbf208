// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/session/cut_session.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "engine/key_frames.h"
#include "engine/still_frame_source.h"
#include "engine/waveform.h"
#include "ui/session/session_constants.h"

namespace {

int MsOfSec(double sec) {
    return static_cast<int>(std::lround(sec * kMsPerSecond));
}

// A source opened on the file, or null when it cannot give pictures.
std::shared_ptr<StillFrameSource> OpenSource(const std::string& path) {
    auto source = std::make_shared<StillFrameSource>();
    if (source->Open(path) != MediaRefusal::kNone) {
        return nullptr;
    }
    return source;
}

}  // namespace

CutSession::CutSession(QObject* parent)
    : QObject(parent),
      work_(this, kCutSessionThreads, [this](bool busy) { emit busyChanged(busy); }),
      timelineWork_(this, kTimelineThreads) {}

CutSession::~CutSession() {
    // The pieces use the sources; they end before the sources go.
    timelineWork_.StopAndWait();
    work_.StopAndWait();
}

void CutSession::Load(const QStringList& paths) {
    // A newer load replaces an older one that has not come back.
    loadStop_.request_stop();
    loadStop_ = std::stop_source();
    loading_ = true;
    std::vector<std::string> files;
    for (const QString& path : paths) {
        files.push_back(path.toStdString());
    }
    struct Outcome {
        ProbedFiles probed;
        uint64_t sizeBytes = 0;  // of the file to load
        std::shared_ptr<StillFrameSource> frames;
        std::shared_ptr<StillFrameSource> hoverFrames;
    };
    work_.Run(
        loadStop_,
        [files = std::move(files)](std::stop_token stop) {
            Outcome outcome{ProbeFiles(files, stop)};
            if (!outcome.probed.usable.empty()) {
                const QFileInfo file(QString::fromStdString(outcome.probed.usable.back().path));
                outcome.sizeBytes = static_cast<uint64_t>(std::max<qint64>(file.size(), 0));
                if (!stop.stop_requested()) {
                    outcome.frames = OpenSource(outcome.probed.usable.back().path);
                    outcome.hoverFrames = OpenSource(outcome.probed.usable.back().path);
                }
            }
            return outcome;
        },
        [this](Outcome outcome) {
            loading_ = false;
            const bool loaded = !outcome.probed.usable.empty();
            if (loaded) {
                frames_ = std::move(outcome.frames);
                hoverFrames_ = std::move(outcome.hoverFrames);
                Loaded(outcome.probed.usable.back(), outcome.sizeBytes);
            }
            emit loadFinished(loaded, outcome.probed.refused);
        });
}

bool CutSession::Loading() const {
    return loading_;
}

void CutSession::Loaded(const MediaDescription& media, uint64_t sizeBytes) {
    media_ = media;
    fileSizeBytes_ = sizeBytes;
    path_ = QString::fromStdString(media.path);
    // The picture of the file before must not stand for this one.
    frameStop_.request_stop();
    stillFrame_.reset();
    stillFrameTimeMs_ = -1;
    shownPictureMs_ = -1;
    hoverStop_.request_stop();
    hoverPicture_.reset();
    SetPoints(0, DurationMs());
    positionMs_ = -1;  // so the still frame at 0 is asked for
    SetPosition(0);
    RequestStillFrame();
    StartTimeline();
}

void CutSession::StartTimeline() {
    timelineStop_.request_stop();
    timelineStop_ = std::stop_source();
    keyFramesSec_.clear();
    keyFramesKnown_ = false;
    waveformPeaks_.clear();
    waveformKnown_ = false;
    emit keyFramesChanged();
    emit waveformChanged();
    const std::string path = media_.path;
    timelineWork_.Run(
        timelineStop_, [path](std::stop_token stop) { return ListKeyFrames(path, stop); },
        [this](KeyFrameList list) {
            keyFramesKnown_ = list.ok();
            keyFramesSec_ = std::move(list.timesSec);
            if (frames_ != nullptr) {
                frames_->SetKeyFrames(keyFramesSec_);
            }
            if (hoverFrames_ != nullptr) {
                hoverFrames_->SetKeyFrames(keyFramesSec_);
            }
            emit keyFramesChanged();
        });
    WaveformRequest request;
    request.path = path;
    request.cacheFolder = waveformCacheFolder_.toStdString();
    timelineWork_.Run(
        timelineStop_, [request](std::stop_token stop) { return ComputeWaveform(request, stop); },
        [this](Waveform waveform) {
            // A file without sound has no strip; that is not an error.
            waveformKnown_ = waveform.ok();
            waveformPeaks_ = waveform.hasSound ? std::move(waveform.peaks) : std::vector<float>();
            emit waveformChanged();
        });
}

int CutSession::DirectCutStartMs() const {
    if (keyFramesSec_.empty()) {
        return startMs_;
    }
    const double startSec = startMs_ / static_cast<double>(kMsPerSecond);
    return std::clamp(MsOfSec(DirectCutStartSec(keyFramesSec_, startSec)), 0, DurationMs());
}

int CutSession::DurationMs() const {
    return static_cast<int>(media_.durationUs / kUsPerMs);
}

void CutSession::MoveTo(int ms) {
    if (!HasFile()) {
        return;
    }
    ++positionMoves_;
    SetPosition(std::clamp(ms, 0, DurationMs()));
    RequestStillFrame();
}

void CutSession::FollowPlayback(int ms) {
    if (HasFile()) {
        ++positionMoves_;
        SetPosition(std::clamp(ms, 0, DurationMs()));
    }
}

void CutSession::Rewind() {
    if (!HasFile()) {
        return;
    }
    ++positionMoves_;
    SetPosition(0);
    RequestStillFrame();
}

void CutSession::StepPicture(int direction) {
    if (!HasFile() || direction == 0) {
        return;
    }
    // Where the step ends is not known before the picture comes.
    stillFrameTimeMs_ = -1;
    const PictureBox box{boxWidth_, boxHeight_};
    // The source steps from the picture it gave last; a position that moved since (a playback,
    // a request still on its way) is found first.
    const bool fromPosition = positionMs_ != shownPictureMs_;
    const double timeSec = positionMs_ / static_cast<double>(kMsPerSecond);
    RunStillFrame([box, direction, fromPosition, timeSec](StillFrameSource& source) {
        if (fromPosition) {
            StillFrame there = source.PictureAt(timeSec, StillFrameKind::kShownAt, box);
            if (!there.ok()) {
                return there;
            }
        }
        return direction > 0 ? source.NextPicture(box) : source.PreviousPicture(box);
    });
}

int CutSession::PermilleOf(int ms) const {
    const int duration = DurationMs();
    if (duration <= 0) {
        return kPermilleMin;
    }
    const double fraction = static_cast<double>(ms) / duration;
    // Rounded, so the position a slider value gives maps back to that value.
    return std::clamp(static_cast<int>(std::lround(fraction * kPermilleMax)), kPermilleMin,
                      kPermilleMax);
}

int CutSession::MsOfPermille(int permille) const {
    // Thousandths of the duration in ms are the permille times the duration in seconds.
    const double durationSec = static_cast<double>(media_.durationUs) / kUsPerSecond;
    return std::clamp(static_cast<int>(permille * durationSec), 0, DurationMs());
}

void CutSession::MarkStart() {
    if (HasFile()) {
        SetPoints(positionMs_, DurationMs());
    }
}

void CutSession::MarkEnd() {
    if (!HasFile()) {
        return;
    }
    if (positionMs_ > startMs_) {
        SetPoints(startMs_, positionMs_);
    } else {
        SetPoints(positionMs_, startMs_);
    }
}

void CutSession::SetStartMs(int ms) {
    if (!HasFile()) {
        return;
    }
    const int start = std::clamp(ms, 0, DurationMs());
    SetPoints(start, endMs_);
    MoveTo(start);
}

void CutSession::SetEndMs(int ms) {
    if (!HasFile()) {
        return;
    }
    const int end = std::clamp(ms, 0, DurationMs());
    SetPoints(startMs_, end);
    MoveTo(end);
}

int CutSession::LengthMs() const {
    return startMs_ < endMs_ ? endMs_ - startMs_ : 0;
}

void CutSession::SetStillFrameBox(int width, int height) {
    boxWidth_ = std::max(width, 0);
    boxHeight_ = std::max(height, 0);
}

void CutSession::SetPoints(int startMs, int endMs) {
    if (startMs == startMs_ && endMs == endMs_) {
        return;
    }
    startMs_ = startMs;
    endMs_ = endMs;
    emit pointsChanged(startMs_, endMs_);
}

void CutSession::SetPosition(int ms) {
    if (ms == positionMs_) {
        return;
    }
    positionMs_ = ms;
    emit positionChanged(positionMs_);
}

void CutSession::RequestStillFrame() {
    if (positionMs_ == stillFrameTimeMs_) {
        return;  // shown already, or on its way
    }
    stillFrameTimeMs_ = positionMs_;
    const double timeSec = positionMs_ / static_cast<double>(kMsPerSecond);
    const PictureBox box{boxWidth_, boxHeight_};
    RunStillFrame([timeSec, box](StillFrameSource& source) {
        return source.PictureAt(timeSec, StillFrameKind::kShownAt, box);
    });
}

template <typename Ask>
void CutSession::RunStillFrame(Ask ask) {
    // Only the latest picture is wanted: an older request still decoding is stopped.
    frameStop_.request_stop();
    frameStop_ = std::stop_source();
    if (frames_ == nullptr) {
        return;  // the file opened for its description but gives no pictures
    }
    const uint64_t moves = positionMoves_;
    work_.Run(
        frameStop_,
        [source = frames_, ask = std::move(ask)](std::stop_token stop) {
            if (stop.stop_requested()) {
                return std::shared_ptr<const StillFrame>();
            }
            // The program's end stops the picture being decoded; a newer request stops it by
            // itself.
            std::stop_callback onStop(stop, [&source]() { source->Cancel(); });
            return std::make_shared<const StillFrame>(ask(*source));
        },
        [this, moves](std::shared_ptr<const StillFrame> frame) {
            // A picture that could not be made leaves the one before in place.
            if (frame == nullptr || !frame->ok()) {
                return;
            }
            stillFrame_ = std::move(frame);
            const int pictureMs = std::clamp(MsOfSec(stillFrame_->pictureTimeSec), 0, DurationMs());
            shownPictureMs_ = pictureMs;
            if (moves == positionMoves_) {
                // The position is the time of the picture shown.
                stillFrameTimeMs_ = pictureMs;
                SetPosition(pictureMs);
            }
            emit stillFrameChanged(pictureMs);
        });
}

void CutSession::RequestHoverPicture(int ms, int width, int height) {
    if (!HasFile() || hoverFrames_ == nullptr) {
        return;
    }
    hoverStop_.request_stop();
    hoverStop_ = std::stop_source();
    const double timeSec = std::clamp(ms, 0, DurationMs()) / static_cast<double>(kMsPerSecond);
    const PictureBox box{std::max(width, 1), std::max(height, 1)};
    timelineWork_.Run(
        hoverStop_,
        [source = hoverFrames_, timeSec, box](std::stop_token stop) {
            if (stop.stop_requested()) {
                return std::shared_ptr<const StillFrame>();
            }
            std::stop_callback onStop(stop, [&source]() { source->Cancel(); });
            return std::make_shared<const StillFrame>(
                source->PictureAt(timeSec, StillFrameKind::kShownAt, box));
        },
        [this, ms](std::shared_ptr<const StillFrame> frame) {
            if (frame != nullptr && frame->ok()) {
                hoverPicture_ = std::move(frame);
                emit hoverPictureChanged(ms);
            }
        });
}
