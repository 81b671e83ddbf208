// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/checkable_list.h"

#include <QIcon>
#include <QStyleOptionHeader>

#include "controls/control_constants.h"
#include "platform/bitmap_resource.h"
#include "platform/resource_ids.h"

namespace {

// Cuts the strip into its square pictures, the key colour made transparent.
QList<QPixmap> CutImageStrip(const QPixmap& strip, int cellSize, QRgb key) {
    // Cuts from left to right in steps of cellSize and drops any leftover narrower than a cell. A
    // 50-pixel strip with cellSize 16 gives three pictures, at x 0, 16 and 32.
    QList<QPixmap> images;
    const QImage image = strip.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int x = 0; x + cellSize <= image.width(); x += cellSize) {
        QImage cell = image.copy(x, 0, cellSize, cellSize);
        for (int y = 0; y < cell.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(cell.scanLine(y));
            for (int column = 0; column < cell.width(); ++column) {
                // Only the colour bits are compared, so a key pixel matches whatever its alpha is.
                // Matched pixels become fully transparent.
                if ((line[column] & 0xFFFFFFu) == (key & 0xFFFFFFu)) {
                    line[column] = qRgba(0, 0, 0, 0);
                }
            }
        }
        images.append(QPixmap::fromImage(cell));
    }
    return images;
}

}  // namespace

CheckableHeader::CheckableHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setStretchLastSection(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(this, &QHeaderView::sectionClicked, this, &CheckableHeader::OnItemClicked);
}

void CheckableHeader::SetImageList(const QList<QPixmap>& images) {
    imageList = images;
}

// The picture is read in initStyleOptionForIndex at paint time, so the viewport must be repainted
// to show a change.
void CheckableHeader::SetItemImage(int image) {
    itemImage = image;
    viewport()->update();
}

// The box is the header's own picture, so new column texts or header items keep it.
void CheckableHeader::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const {
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    if (logicalIndex == kHeaderCheckColumn && itemImage >= 0 && itemImage < imageList.size()) {
        option->icon = QIcon(imageList[itemImage]);
    }
}

// Clicks on other columns, and clicks before the pictures are given, are ignored. An unchecked box
// turns checked, and any other picture turns unchecked.
void CheckableHeader::OnItemClicked(int column) {
    if (column != kHeaderCheckColumn || imageList.isEmpty()) {
        return;
    }
    const int image =
        itemImage == kHeaderImageUnchecked ? kHeaderImageChecked : kHeaderImageUnchecked;
    SetItemImage(image);
    // The header box changes first. SetAllChecks then ends with FollowRows, which puts the
    // unticked box back if any row stayed unticked. Without a CheckableList as parent, only the
    // picture changes.
    if (auto* list = qobject_cast<CheckableList*>(parentWidget())) {
        list->SetAllChecks(image == kHeaderImageChecked);
    }
}

CheckableList::CheckableList(QWidget* parent)
    : QTreeView(parent), header(new CheckableHeader(this)) {
    // The list view's report mode: flat rows selected whole.
    setHeader(header);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
}

// Connections to an earlier model are cut first, so its signals no longer move the header box. A
// null model leaves no connections.
void CheckableList::setModel(QAbstractItemModel* newModel) {
    for (const QMetaObject::Connection& connection : modelConnections) {
        disconnect(connection);
    }
    modelConnections.clear();
    QTreeView::setModel(newModel);
    if (newModel == nullptr) {
        return;
    }
    modelConnections << connect(newModel, &QAbstractItemModel::dataChanged, this,
                                &CheckableList::OnDataChanged);
    modelConnections << connect(newModel, &QAbstractItemModel::rowsInserted, this,
                                &CheckableList::FollowRows);
    // Removing the last unticked row ticks the header box; emptying the list leaves it alone.
    const auto followUnlessEmpty = [this] {
        if (GetItemCount() > 0) {
            FollowRows();
        }
    };
    modelConnections << connect(newModel, &QAbstractItemModel::rowsRemoved, this,
                                followUnlessEmpty);
    modelConnections << connect(newModel, &QAbstractItemModel::modelReset, this, followUnlessEmpty);
    // Brings the header box in line with the new model's ticks. It does nothing until
    // InitHeaderCheckBox has run.
    FollowRows();
}

void CheckableList::InitHeaderCheckBox() {
    if (headerInitialised) {
        return;
    }
    header->SetImageList(CutImageStrip(LoadBitmapResource(kBitmapHeaderCheckImages),
                                       kHeaderCheckImageSize, kHeaderCheckKeyRgb));
    header->SetItemImage(kHeaderImageUnchecked);
    // The tree view makes its header clickable only for sorting; the box needs the clicks.
    header->setSectionsClickable(true);
    headerInitialised = true;
}

int CheckableList::GetItemCount() const {
    // rowCount with no parent counts top-level rows only. With no model the list is empty.
    return model() != nullptr ? model()->rowCount() : 0;
}

bool CheckableList::GetCheck(int row) const {
    if (row < 0 || row >= GetItemCount()) {
        return false;
    }
    // Missing data converts to 0, which is Qt::Unchecked, and a partly checked row does not count
    // as ticked.
    return model()->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

void CheckableList::SetCheck(int row, bool checked) {
    if (row >= 0 && row < GetItemCount()) {
        // Whether the tick changes is up to the model's setData.
        model()->setData(model()->index(row, 0), checked ? Qt::Checked : Qt::Unchecked,
                         Qt::CheckStateRole);
    }
}

int CheckableList::FirstSelectedRow() const {
    int first = -1;
    if (selectionModel() == nullptr) {
        return first;
    }
    // selectedRows is not taken to be in row order, so the smallest row is kept.
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        if (first < 0 || index.row() < first) {
            first = index.row();
        }
    }
    return first;
}

void CheckableList::SelectRow(int row) {
    if (row < 0 || row >= GetItemCount()) {
        return;
    }
    setFocus();
    // With single selection of whole rows, making the row current also selects it.
    setCurrentIndex(model()->index(row, 0));
}

void CheckableList::SetAllChecks(bool checked) {
    // settingAll keeps FollowRows quiet while each setData reports its change, so n rows cost one
    // scan at the end instead of n.
    settingAll = true;
    for (int row = 0; row < GetItemCount(); ++row) {
        SetCheck(row, checked);
    }
    settingAll = false;
    // An empty list leaves the header box as it is: no row changed.
    if (GetItemCount() > 0) {
        FollowRows();
    }
}

// An empty roles list means any role may have changed, so the ticks are checked too.
void CheckableList::OnDataChanged(const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
    // Only check changes count; new texts leave the header box alone.
    if (roles.isEmpty() || roles.contains(Qt::CheckStateRole)) {
        FollowRows();
    }
}

// The box is ticked unless some row is unticked, so an empty list would give a ticked box; this is
// why removals and SetAllChecks skip this call on an empty list. Comparing first spares a repaint
// when nothing changed.
void CheckableList::FollowRows() {
    if (!headerInitialised || settingAll) {
        return;
    }
    int image = kHeaderImageChecked;
    for (int row = 0; row < GetItemCount(); ++row) {
        if (!GetCheck(row)) {
            image = kHeaderImageUnchecked;
            break;
        }
    }
    if (image != header->GetItemImage()) {
        header->SetItemImage(image);
    }
}
