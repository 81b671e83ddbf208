// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/session/cut_session.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "ui/session/session_constants.h"

CutSession::CutSession(QObject* parent)
    : QObject(parent),
      work_(this, kCutSessionThreads, [this](bool busy) { emit busyChanged(busy); }) {}

CutSession::~CutSession() = default;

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
    };
    work_.Run(
        loadStop_,
        [files = std::move(files)](std::stop_token stop) {
            Outcome outcome{ProbeFiles(files, stop)};
            if (!outcome.probed.usable.empty()) {
                const QFileInfo file(QString::fromStdString(outcome.probed.usable.back().path));
                outcome.sizeBytes = static_cast<uint64_t>(std::max<qint64>(file.size(), 0));
            }
            return outcome;
        },
        [this](Outcome outcome) {
            loading_ = false;
            const bool loaded = !outcome.probed.usable.empty();
            if (loaded) {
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
    SetPoints(0, DurationMs());
    positionMs_ = -1;  // so the still frame at 0 is asked for
    SetPosition(0);
    RequestStillFrame();
}

int CutSession::DurationMs() const {
    return static_cast<int>(media_.durationUs / kUsPerMs);
}

void CutSession::MoveTo(int ms) {
    if (!HasFile()) {
        return;
    }
    SetPosition(std::clamp(ms, 0, DurationMs()));
    RequestStillFrame();
}

void CutSession::FollowPlayback(int ms) {
    if (HasFile()) {
        SetPosition(std::clamp(ms, 0, DurationMs()));
    }
}

void CutSession::Rewind() {
    if (!HasFile()) {
        return;
    }
    SetPosition(0);
    RequestStillFrame();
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
    // Only the latest picture is wanted: an older request still decoding is stopped.
    frameStop_.request_stop();
    frameStop_ = std::stop_source();
    StillFrameRequest request;
    request.path = media_.path;
    request.timeSec = positionMs_ / static_cast<double>(kMsPerSecond);
    request.kind = StillFrameKind::kShownAt;
    request.maxWidth = boxWidth_;
    request.maxHeight = boxHeight_;
    const int timeMs = positionMs_;
    work_.Run(
        frameStop_,
        [request](std::stop_token stop) {
            return std::make_shared<const StillFrame>(GrabStillFrame(request, stop));
        },
        [this, timeMs](std::shared_ptr<const StillFrame> frame) {
            // A picture that could not be made leaves the one before in place.
            if (frame->ok()) {
                stillFrame_ = std::move(frame);
                emit stillFrameChanged(timeMs);
            }
        });
}
