// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/session/cut_list_model.h"

#include <cmath>
#include <utility>

#include "engine/cut_list_file.h"

namespace {

constexpr double kMsPerSecond = 1000.0;

int Ms(double seconds) {
    return static_cast<int>(std::lround(seconds * kMsPerSecond));
}

}  // namespace

CutListModel::CutListModel(QObject* parent) : QObject(parent) {}

int CutListModel::Add(int startMs, int endMs) {
    // Zero-length and reversed ranges are refused, and the selection is left as it was.
    if (endMs <= startMs) {
        return -1;
    }
    rows_.push_back({startMs, endMs});
    emit rowsChanged();
    return Count() - 1;
}

void CutListModel::Replace(int row, int startMs, int endMs) {
    if (!Valid(row) || endMs <= startMs) {
        return;
    }
    const CutListRow now{startMs, endMs};
    // An unchanged segment returns early, so rowsChanged fires only on a real edit.
    if (rows_[static_cast<size_t>(row)] == now) {
        return;
    }
    rows_[static_cast<size_t>(row)] = now;
    emit rowsChanged();
}

void CutListModel::Remove(int row) {
    if (!Valid(row)) {
        return;
    }
    rows_.erase(rows_.begin() + row);
    // Later rows shift up one place after the erase. For example, with row 3 selected, removing
    // row 1 selects row 2, and removing row 3 clears the selection.
    const int selected = selected_ == row ? -1 : selected_ > row ? selected_ - 1 : selected_;
    emit rowsChanged();
    // Runs after rowsChanged, so selection listeners see the new rows.
    Select(selected);
}

void CutListModel::Move(int row, int delta) {
    const int to = row + delta;
    if (!Valid(row) || !Valid(to) || delta == 0) {
        return;
    }
    // Exchanges the two rows; with delta 2, the rows at row and row+2 trade places.
    std::swap(rows_[static_cast<size_t>(row)], rows_[static_cast<size_t>(to)]);
    emit rowsChanged();
    if (selected_ == row) {
        Select(to);
    }
}

void CutListModel::Clear() {
    if (rows_.empty()) {
        return;
    }
    rows_.clear();
    emit rowsChanged();
    Select(-1);
}

void CutListModel::Select(int row) {
    // Any index outside the rows means no selection.
    const int now = Valid(row) ? row : -1;
    if (now == selected_) {
        return;
    }
    selected_ = now;
    emit selectionChanged(selected_);
}

bool CutListModel::Export(const QString& path) const {
    std::vector<Segment> segments;
    segments.reserve(rows_.size());
    for (const CutListRow& row : rows_) {
        // Integer ms become fractional seconds, so 1500 becomes 1.5.
        segments.push_back({row.startMs / kMsPerSecond, row.endMs / kMsPerSecond});
    }
    return WriteCutListFile(path.toStdString(), segments);
}

CutListImport CutListModel::Import(const QString& path) {
    const CutListReading reading = ReadCutListFile(path.toStdString());
    CutListImport result;
    if (!reading.ok()) {
        result.badLine = reading.badLine;
        result.reason = QString::fromStdString(reading.reason);
        return result;
    }
    // The file is taken as written: the job checks each segment against the file and says why
    // one is refused.
    rows_.clear();
    for (const Segment& segment : reading.segments) {
        // Unlike Add, the rows are not checked here, so a row whose end is not after its start can
        // enter the list.
        rows_.push_back({Ms(segment.startSec), Ms(segment.endSec)});
    }
    result.ok = true;
    emit rowsChanged();
    // Old row indices mean nothing after the replacement.
    Select(-1);
    return result;
}
