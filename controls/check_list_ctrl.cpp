// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/check_list_ctrl.h"

#include <QIcon>
#include <QStyleOptionHeader>

#include "controls/control_constants.h"
#include "platform/bitmap_resource.h"
#include "platform/resource_ids.h"

namespace {

// Cuts the strip into its square pictures, the key colour made transparent.
QList<QPixmap> CutImageStrip(const QPixmap& strip, int cellSize, QRgb key) {
    QList<QPixmap> images;
    const QImage image = strip.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int x = 0; x + cellSize <= image.width(); x += cellSize) {
        QImage cell = image.copy(x, 0, cellSize, cellSize);
        for (int y = 0; y < cell.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(cell.scanLine(y));
            for (int column = 0; column < cell.width(); ++column) {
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

CCheckHeadCtrl::CCheckHeadCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setStretchLastSection(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(this, &QHeaderView::sectionClicked, this, &CCheckHeadCtrl::OnItemClicked);
}

void CCheckHeadCtrl::SetImageList(const QList<QPixmap>& images) {
    imageList = images;
}

void CCheckHeadCtrl::SetItemImage(int image) {
    itemImage = image;
    viewport()->update();
}

// The box is the header's own picture, so new column texts or header items keep it.
void CCheckHeadCtrl::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const {
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    if (logicalIndex == kHeaderCheckColumn && itemImage >= 0 && itemImage < imageList.size()) {
        option->icon = QIcon(imageList[itemImage]);
    }
}

void CCheckHeadCtrl::OnItemClicked(int column) {
    if (column != kHeaderCheckColumn || imageList.isEmpty()) {
        return;
    }
    const int image =
        itemImage == kHeaderImageUnchecked ? kHeaderImageChecked : kHeaderImageUnchecked;
    SetItemImage(image);
    if (auto* list = qobject_cast<CCheckListCtrl*>(parentWidget())) {
        list->SetAllChecks(image == kHeaderImageChecked);
    }
}

CCheckListCtrl::CCheckListCtrl(QWidget* parent)
    : QTreeWidget(parent), header(new CCheckHeadCtrl(this)) {
    // The list view's report mode: flat rows selected whole.
    setHeader(header);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    connect(model(), &QAbstractItemModel::dataChanged, this, &CCheckListCtrl::OnDataChanged);
    connect(model(), &QAbstractItemModel::rowsInserted, this, &CCheckListCtrl::OnRowsInserted);
    // Removing the last unticked row ticks the header box; emptying the list leaves it alone.
    connect(model(), &QAbstractItemModel::rowsRemoved, this, [this] {
        if (topLevelItemCount() > 0) {
            FollowRows();
        }
    });
}

void CCheckListCtrl::InitHeaderCheckBox() {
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

bool CCheckListCtrl::GetCheck(int row) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    return item != nullptr && item->checkState(0) == Qt::Checked;
}

void CCheckListCtrl::SetCheck(int row, bool checked) {
    if (QTreeWidgetItem* item = topLevelItem(row)) {
        item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    }
}

void CCheckListCtrl::SetAllChecks(bool checked) {
    settingAll = true;
    for (int row = 0; row < topLevelItemCount(); ++row) {
        SetCheck(row, checked);
    }
    settingAll = false;
    // An empty list leaves the header box as it is: no row changed.
    if (topLevelItemCount() > 0) {
        FollowRows();
    }
}

void CCheckListCtrl::OnDataChanged(const QModelIndex&, const QModelIndex&,
                                   const QList<int>& roles) {
    // Only check changes count; new texts leave the header box alone.
    if (roles.isEmpty() || roles.contains(Qt::CheckStateRole)) {
        FollowRows();
    }
}

// Every row of a check-box list has a box, unticked unless it came with a state.
void CCheckListCtrl::OnRowsInserted(const QModelIndex& parent, int first, int last) {
    if (parent.isValid()) {
        return;
    }
    for (int row = first; row <= last; ++row) {
        QTreeWidgetItem* item = topLevelItem(row);
        if (item != nullptr && !item->data(0, Qt::CheckStateRole).isValid()) {
            item->setCheckState(0, Qt::Unchecked);
        }
    }
    FollowRows();
}

void CCheckListCtrl::FollowRows() {
    if (!headerInitialised || settingAll) {
        return;
    }
    int image = kHeaderImageChecked;
    for (int row = 0; row < topLevelItemCount(); ++row) {
        if (!GetCheck(row)) {
            image = kHeaderImageUnchecked;
            break;
        }
    }
    if (image != header->GetItemImage()) {
        header->SetItemImage(image);
    }
}
