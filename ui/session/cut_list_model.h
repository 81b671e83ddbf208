// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The cut list of cut mode, without a window: segments of the loaded file in the order they are
// joined or written, each a start and an end in milliseconds. One row can be selected; while one
// is, marking the start or the end edits that row instead of adding one. The list is exported to
// and imported from the cut-list file that trimbly-cli reads with --segments.
//
// Threads: every member belongs to the thread the model lives on (the user-interface thread).

#include <QObject>
#include <QString>
#include <vector>

struct CutListRow {
    int startMs = 0;
    int endMs = 0;
    int LengthMs() const { return endMs > startMs ? endMs - startMs : 0; }
    bool operator==(const CutListRow&) const = default;
};

// What an import found: the rows, or the line refused and why.
struct CutListImport {
    bool ok = false;
    int badLine = 0;  // 1-based; -1 when the file cannot be read
    QString reason;
};

class CutListModel : public QObject {
    Q_OBJECT

  public:
    explicit CutListModel(QObject* parent = nullptr);

    const std::vector<CutListRow>& Rows() const { return rows_; }
    int Count() const { return static_cast<int>(rows_.size()); }
    bool Empty() const { return rows_.empty(); }

    // Adds a segment at the end; a range that is not one (the end not after the start) is not
    // added. Returns the new row or -1.
    int Add(int startMs, int endMs);
    // Puts a segment in place of the row's (the user marked it again).
    void Replace(int row, int startMs, int endMs);
    void Remove(int row);
    // Moves a row one place up (-1) or down (+1); the selection follows it.
    void Move(int row, int delta);
    void Clear();

    // The selected row, or -1.
    int Selected() const { return selected_; }
    void Select(int row);

    // False when the file cannot be written.
    bool Export(const QString& path) const;
    // Replaces the list with the file's segments; a bad file leaves the list as it was.
    CutListImport Import(const QString& path);

  signals:
    void rowsChanged();
    void selectionChanged(int row);

  private:
    bool Valid(int row) const { return row >= 0 && row < Count(); }

    std::vector<CutListRow> rows_;
    int selected_ = -1;
};
