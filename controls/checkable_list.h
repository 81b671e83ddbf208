// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHeaderView>
#include <QList>
#include <QPixmap>
#include <QTreeView>

class CheckableList;

// The header of a check-box list. Once given its pictures it shows a check box in column 0;
// clicking that box ticks or unticks every row of the list.
class CheckableHeader : public QHeaderView {
    Q_OBJECT

  public:
    explicit CheckableHeader(QWidget* parent = nullptr);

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

// A report list over a model whose column 0 carries each row's tick (Qt::CheckStateRole), with a
// header box in column 0 that is ticked exactly when no row is unticked. The model holds the
// ticks; the list shows them and hands clicks on the boxes to the model.
class CheckableList : public QTreeView {
    Q_OBJECT

  public:
    explicit CheckableList(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

    // Shows the header box, unchecked, once the columns exist; later calls do nothing.
    void InitHeaderCheckBox();
    CheckableHeader* HeaderCtrl() const { return header; }

    int GetItemCount() const;
    bool GetCheck(int row) const;
    void SetCheck(int row, bool checked);
    // Ticks or unticks every row; the header box is brought up to date once, at the end.
    void SetAllChecks(bool checked);
    // The first selected row; -1 for none.
    int FirstSelectedRow() const;
    // Makes the row current and selected, and gives the list the focus.
    void SelectRow(int row);

  private:
    void OnDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                       const QList<int>& roles);
    void FollowRows();

    CheckableHeader* header;
    bool headerInitialised = false;
    bool settingAll = false;
    QList<QMetaObject::Connection> modelConnections;
};
