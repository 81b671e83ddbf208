// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHeaderView>
#include <QList>
#include <QPixmap>
#include <QTreeWidget>

class CCheckListCtrl;

// The header of a check-box list. Once given its pictures it shows a check box in column 0;
// clicking that box ticks or unticks every row of the list.
class CCheckHeadCtrl : public QHeaderView {
    Q_OBJECT

  public:
    explicit CCheckHeadCtrl(QWidget* parent = nullptr);

    // The pictures by index: empty, unchecked box, checked box.
    void SetImageList(const QList<QPixmap>& images);
    // The picture shown in column 0 (kHeaderImage...); -1 before the pictures are given.
    int GetItemImage() const { return itemImage; }
    void SetItemImage(int image);

  protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;

  private:
    void OnItemClicked(int column);

    QList<QPixmap> imageList;
    int itemImage = -1;
};

// A report list whose rows carry check boxes, with a header box in column 0 that is ticked
// exactly when no row is unticked. Every row gets a check box when it is inserted.
class CCheckListCtrl : public QTreeWidget {
    Q_OBJECT

  public:
    explicit CCheckListCtrl(QWidget* parent = nullptr);

    // Shows the header box, unchecked, once the columns exist; later calls do nothing.
    void InitHeaderCheckBox();
    CCheckHeadCtrl* HeaderCtrl() const { return header; }

    int GetItemCount() const { return topLevelItemCount(); }
    bool GetCheck(int row) const;
    void SetCheck(int row, bool checked);
    // Ticks or unticks every row; the header box is brought up to date once, at the end.
    void SetAllChecks(bool checked);

  private:
    void OnDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                       const QList<int>& roles);
    void OnRowsInserted(const QModelIndex& parent, int first, int last);
    void FollowRows();

    CCheckHeadCtrl* header;
    bool headerInitialised = false;
    bool settingAll = false;
};
