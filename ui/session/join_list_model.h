// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The join list as a model: one row per file, holding the file's description (from the probe),
// its tick and its status. The list control shows it; nothing is read back from the texts it
// shows. Adding files and the merge check read files, so they run off the user-interface thread
// and end with a signal.
//
// Threads: every member belongs to the thread the model lives on (the user-interface thread).

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/job.h"
#include "engine/join_rules.h"
#include "engine/media_file.h"
#include "ui/session/background_work.h"

enum class JoinRowStatus { kReady, kDone, kFailed };

struct JoinRow {
    int id = 0;  // stays with the row when rows move; never reused
    MediaDescription media;
    bool ticked = true;
    JoinRowStatus status = JoinRowStatus::kReady;
};

// What Merge needs to know about the ticked rows, read from the files as they are now.
struct MergeCheck {
    std::vector<int> rowIds;          // the ticked rows, in list order
    std::vector<std::string> inputs;  // their files, in the same order
    JoinCheck join;                   // whether they can be joined by stream copy
    std::vector<JoinFileFacts> facts;
    uint64_t requiredBytes = 0;  // the inputs' sizes together
    // Ticked files the probe refuses now (gone, damaged), each with its reason; their rows are
    // marked failed. Nothing is joined while there are any.
    std::vector<RefusedFile> refused;
};
Q_DECLARE_METATYPE(MergeCheck)

class JoinListModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column {
        kColumnNumber,
        kColumnPath,
        kColumnExtension,
        kColumnDuration,
        kColumnSize,
        kColumnBitRate,
        kColumnFrameRate,
        kColumnStatus,
        kColumnProfile,
        kColumnPcmAudio,
        kColumnCount
    };

    explicit JoinListModel(QObject* parent = nullptr);
    ~JoinListModel() override;

    // ---- The texts shown ----
    void SetHeaderTexts(const QStringList& texts);
    // The status column's words for ready, done and failed.
    void SetStatusWords(const QString& ready, const QString& done, const QString& failed);

    // ---- Rows ----
    // Probes the paths off this thread and appends a ticked row for every usable one, in order;
    // ends with addFinished (the files refused, each with its reason).
    void AddFiles(const QStringList& paths);
    void Append(const MediaDescription& media);
    int Count() const { return static_cast<int>(rows_.size()); }
    const JoinRow& Row(int row) const { return rows_[static_cast<size_t>(row)]; }
    // The row with this id; -1 when it is gone.
    int RowOfId(int id) const;
    bool Ticked(int row) const;
    void SetTicked(int row, bool ticked);
    void SetAllTicked(bool ticked);
    void Remove(int row);
    void RemoveAll();
    // Moves a row to another position; false when either is outside the list.
    bool Move(int from, int to);

    // ---- Merge ----
    // Reads the ticked files again off this thread (a file may have changed since it was added)
    // and ends with mergeChecked; the rows of files refused now are marked failed.
    void CheckMerge();
    // A join of these rows ended: when it was done, each is done and unticked; when it failed,
    // the failed entry is marked failed and the others stay ticked and ready, as no output was
    // placed; a stopped join changes nothing.
    void ShowJobEnd(const std::vector<int>& rowIds, const JobResult& result);

    bool Busy() const { return work_.Busy(); }
    // Stops the additions and checks being made and waits for them (the program's end).
    void StopWork() { work_.StopAndWait(); }

    // ---- QAbstractItemModel ----
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  signals:
    void addFinished(int added, const std::vector<RefusedFile>& refused);
    void mergeChecked(const MergeCheck& check);
    void busyChanged(bool busy);

  private:
    QString CellText(const JoinRow& row, int rowNumber, int column) const;
    void RowsChanged(int first, int last);

    std::vector<JoinRow> rows_;
    int nextId_ = 1;
    QStringList headerTexts_;
    QString readyWord_;
    QString doneWord_;
    QString failedWord_;
    std::stop_source mergeStop_;
    BackgroundWork work_;
};
