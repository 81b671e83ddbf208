// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/session/join_list_model.h"

#include <QFileInfo>
#include <algorithm>

#include "app/time_text.h"
#include "ui/session/session_constants.h"

namespace {

// Holds the join list as table rows, each a probed file with a tick, a status and an id that is
// never reused. AddFiles and CheckMerge hand the file reading to work_ and take the results in
// completion callbacks that change rows_ and emit addFinished or mergeChecked. The merge check and
// ShowJobEnd find their rows by id through RowOfId, so a row moved since is still found and a row
// removed since is skipped. CellText builds each column's text from the row's media description,
// and RowsChanged tells views which rows to redraw.
constexpr char kBitRateUnit[] = "kbps";
constexpr char kFrameRateUnit[] = "fps";
constexpr int kBitsPerKilobit = 1000;

// The extension column: the file name's extension, or the whole path when it has none.
QString ExtensionText(const MediaDescription& media) {
    return media.extension.empty() ? QString::fromStdString(media.path)
                                   : QString::fromStdString(media.extension);
}

// A zero denominator gives 0.0, which shows as "0.00fps", rather than a division by zero;
// 30000/1001 gives about 29.97.
double FrameRate(const MediaDescription& media) {
    return media.frameRateDen != 0 ? static_cast<double>(media.frameRateNum) / media.frameRateDen
                                   : 0.0;
}

// What the direct-join rule knows of a file that cannot be read now: no codecs, so it is never
// joined by stream copy.
JoinFileFacts FactsOfUnreadableFile(const std::string& path) {
    JoinFileFacts facts;
    facts.path = path;
    facts.extension = FileNameExtension(path);
    return facts;
}

// Probes the ticked files in list order and pushes exactly one facts entry per path probed, so
// index i of facts, inputs and rowIds names the same row. A stop ends the loop early, leaving
// facts shorter than inputs, and CheckDirectJoin still runs on what was read.
MergeCheck ReadMergeFiles(std::vector<int> rowIds, std::vector<std::string> inputs,
                          const std::stop_token& stop) {
    MergeCheck check;
    check.rowIds = std::move(rowIds);
    check.inputs = std::move(inputs);
    for (const std::string& path : check.inputs) {
        if (stop.stop_requested()) {
            break;
        }
        const ProbeOutcome probe = ProbeFile(path, stop);
        check.facts.push_back(probe.usable() ? probe.media.joinFacts : FactsOfUnreadableFile(path));
        if (!probe.usable()) {
            RefusedFile refused;
            // The size after the push minus one is this file's position in inputs and rowIds; the
            // completion in CheckMerge maps it back to a row id.
            refused.index = static_cast<int>(check.facts.size()) - 1;
            refused.path = path;
            refused.refusal = probe.refusal;
            refused.code = probe.code;
            check.refused.push_back(std::move(refused));
        }
        const QFileInfo info(QString::fromStdString(path));
        // A file that is gone adds 0 bytes; a refused file that still exists adds its size.
        check.requiredBytes += info.exists() ? static_cast<uint64_t>(info.size()) : 0;
    }
    check.join = CheckDirectJoin(check.facts);
    return check;
}

}  // namespace

JoinListModel::JoinListModel(QObject* parent)
    : QAbstractTableModel(parent),
      work_(this, kJoinListThreads, [this](bool busy) { emit busyChanged(busy); }) {}

JoinListModel::~JoinListModel() = default;

void JoinListModel::SetHeaderTexts(const QStringList& texts) {
    headerTexts_ = texts;
    // Covers every column whatever the number of texts given; headerData returns nothing for
    // sections past the list.
    emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
}

void JoinListModel::SetStatusWords(const QString& ready, const QString& done,
                                   const QString& failed) {
    readyWord_ = ready;
    doneWord_ = done;
    failedWord_ = failed;
    // On an empty list index(Count() - 1, ...) would not be valid, so nothing is signalled.
    if (!rows_.empty()) {
        emit dataChanged(index(0, kColumnStatus), index(Count() - 1, kColumnStatus),
                         {Qt::DisplayRole});
    }
}

void JoinListModel::AddFiles(const QStringList& paths) {
    // Additions are never stale: one thread takes them in the order asked, and each appends
    // its files when it comes back.
    std::vector<std::string> files;
    for (const QString& path : paths) {
        files.push_back(path.toStdString());
    }
    // A fresh stop_source that nothing keeps, so no later call stops an addition, unlike merge
    // checks.
    work_.Run(
        std::stop_source(),
        [files = std::move(files)](std::stop_token stop) { return ProbeFiles(files, stop); },
        [this](ProbedFiles probed) {
            // Usable files are appended in the order probed, each with the next id; refused ones
            // are only reported through the signal.
            for (const MediaDescription& media : probed.usable) {
                Append(media);
            }
            emit addFinished(static_cast<int>(probed.usable.size()), probed.refused);
        });
}

void JoinListModel::Append(const MediaDescription& media) {
    const int row = Count();
    beginInsertRows(QModelIndex(), row, row);
    JoinRow added;
    // The counter only grows, even across Remove and RemoveAll, so a stale id never matches a new
    // row.
    added.id = nextId_++;
    added.media = media;
    rows_.push_back(std::move(added));
    endInsertRows();
}

int JoinListModel::RowOfId(int id) const {
    const auto found =
        std::find_if(rows_.begin(), rows_.end(), [id](const JoinRow& row) { return row.id == id; });
    return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

bool JoinListModel::Ticked(int row) const {
    return row >= 0 && row < Count() && Row(row).ticked;
}

void JoinListModel::SetTicked(int row, bool ticked) {
    // An unchanged tick emits nothing.
    if (row < 0 || row >= Count() || rows_[static_cast<size_t>(row)].ticked == ticked) {
        return;
    }
    rows_[static_cast<size_t>(row)].ticked = ticked;
    emit dataChanged(index(row, kColumnNumber), index(row, kColumnNumber), {Qt::CheckStateRole});
}

void JoinListModel::SetAllTicked(bool ticked) {
    for (JoinRow& row : rows_) {
        row.ticked = ticked;
    }
    if (!rows_.empty()) {
        // One change for all rows, so a view follows once.
        emit dataChanged(index(0, kColumnNumber), index(Count() - 1, kColumnNumber),
                         {Qt::CheckStateRole});
    }
}

void JoinListModel::Remove(int row) {
    if (row < 0 || row >= Count()) {
        return;
    }
    beginRemoveRows(QModelIndex(), row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
    // The rows below the removed one shift up and show new numbers. When the last row was removed,
    // row is past Count() - 1 and RowsChanged does nothing.
    RowsChanged(row, Count() - 1);  // their numbers
}

void JoinListModel::RemoveAll() {
    if (rows_.empty()) {
        return;
    }
    // A reset rather than a removal of rows; nextId_ is kept, so ids go on from where they were.
    beginResetModel();
    rows_.clear();
    endResetModel();
}

bool JoinListModel::Move(int from, int to) {
    const int count = Count();
    if (from < 0 || from >= count || to < 0 || to >= count || from == to) {
        return false;
    }
    // Qt counts the destination before the move: below the row, it is one further.
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
    JoinRow moved = std::move(rows_[static_cast<size_t>(from)]);
    rows_.erase(rows_.begin() + from);
    rows_.insert(rows_.begin() + to, std::move(moved));
    endMoveRows();
    // Every row between the two positions now has a new number.
    RowsChanged(std::min(from, to), std::max(from, to));
    return true;
}

void JoinListModel::CheckMerge() {
    std::vector<int> rowIds;
    std::vector<std::string> inputs;
    for (const JoinRow& row : rows_) {
        if (row.ticked) {
            rowIds.push_back(row.id);
            inputs.push_back(row.media.path);
        }
    }
    // A newer check replaces an older one that has not come back.
    mergeStop_.request_stop();
    // The new source belongs to this check alone; the next call stops it in the line above.
    mergeStop_ = std::stop_source();
    work_.Run(
        mergeStop_,
        [rowIds = std::move(rowIds), inputs = std::move(inputs)](std::stop_token stop) mutable {
            return ReadMergeFiles(std::move(rowIds), std::move(inputs), stop);
        },
        [this](MergeCheck check) {
            for (const RefusedFile& file : check.refused) {
                // The refused index goes through rowIds to a row id and then to the row's present
                // position; a row removed since gives -1.
                const int row = RowOfId(check.rowIds[static_cast<size_t>(file.index)]);
                if (row >= 0) {
                    rows_[static_cast<size_t>(row)].status = JoinRowStatus::kFailed;
                    RowsChanged(row, row);
                }
            }
            // Signalled whether or not any file was refused, so the caller always learns the check
            // has ended.
            emit mergeChecked(check);
        });
}

void JoinListModel::ShowJobEnd(const std::vector<int>& rowIds, const JobResult& result) {
    // A stopped join leaves every status and tick as they were.
    if (result.outcome == JobOutcome::kStopped) {
        return;
    }
    for (size_t entry = 0; entry < rowIds.size(); ++entry) {
        const int row = RowOfId(rowIds[entry]);
        if (row < 0) {
            continue;
        }
        JoinRow& shown = rows_[static_cast<size_t>(row)];
        if (result.outcome == JobOutcome::kDone) {
            shown.status = JoinRowStatus::kDone;
            shown.ticked = false;
        } else {
            // failedEntry is a position in rowIds: a failedEntry of 2 marks the third row failed
            // and sets the others back to ready, still ticked. A value matching no entry leaves
            // every row ready.
            const bool failed = result.failedEntry == static_cast<int>(entry);
            shown.status = failed ? JoinRowStatus::kFailed : JoinRowStatus::kReady;
        }
        RowsChanged(row, row);
    }
}

int JoinListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Count();
}

int JoinListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant JoinListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= Count()) {
        return {};
    }
    const JoinRow& row = Row(index.row());
    if (role == Qt::DisplayRole) {
        return CellText(row, index.row() + 1, index.column());
    }
    if (role == Qt::CheckStateRole && index.column() == kColumnNumber) {
        return row.ticked ? Qt::Checked : Qt::Unchecked;
    }
    return {};
}

bool JoinListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != kColumnNumber) {
        return false;
    }
    // The value is compared as an int with Qt::Checked, so a partly checked state counts as
    // unticked.
    SetTicked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

QVariant JoinListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < headerTexts_.size()) {
        return headerTexts_[section];
    }
    return {};
}

Qt::ItemFlags JoinListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    // Only the number column carries the tick, which matches data and setData.
    if (index.column() == kColumnNumber) {
        flags |= Qt::ItemIsUserCheckable;
    }
    return flags;
}

QString JoinListModel::CellText(const JoinRow& row, int rowNumber, int column) const {
    const MediaDescription& media = row.media;
    switch (column) {
        case kColumnNumber:
            return QString::number(rowNumber);
        case kColumnPath:
            return QString::fromStdString(media.path);
        case kColumnExtension:
            return ExtensionText(media);
        case kColumnDuration:
            // Microseconds become milliseconds and then an int for FormatTimeText.
            return FormatTimeText(static_cast<int>(media.durationUs / kUsPerMs));
        case kColumnSize:
            // For example "1920*1080".
            return QStringLiteral("%1*%2").arg(media.width).arg(media.height);
        case kColumnBitRate:
            // Integer division truncates: 2,500,000 gives "2500kbps", and 2,999 gives "2kbps".
            return QString::number(static_cast<uint32_t>(media.videoBitRate) / kBitsPerKilobit) +
                   QLatin1String(kBitRateUnit);
        case kColumnFrameRate:
            // "%5.2f" pads to five characters: 25 gives "25.00fps", 5 gives " 5.00fps".
            return QString::asprintf("%5.2f", FrameRate(media)) + QLatin1String(kFrameRateUnit);
        case kColumnStatus:
            switch (row.status) {
                case JoinRowStatus::kReady:
                    return readyWord_;
                case JoinRowStatus::kDone:
                    return doneWord_;
                case JoinRowStatus::kFailed:
                    return failedWord_;
            }
            // Reached only for a status value outside the enumeration.
            return {};
        case kColumnProfile:
            return QString::number(media.videoProfile);
        case kColumnPcmAudio:
            // The flag is shown as 1 or 0.
            return QString::number(media.pcmAudioInMp4Name ? 1 : 0);
        default:
            return {};
    }
}

void JoinListModel::RowsChanged(int first, int last) {
    // A reversed or out-of-range span, such as the one Remove passes after removing the last row,
    // signals nothing; a valid one covers all columns.
    if (first <= last && first >= 0 && last < Count()) {
        emit dataChanged(index(first, 0), index(last, kColumnCount - 1));
    }
}
