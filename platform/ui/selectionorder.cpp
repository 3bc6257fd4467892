/*
 * Keeps persistent indexes in the order their rows were chosen: rows no longer selected, or
 * removed, are dropped, and newly selected rows are appended.
 */
#include "platform/ui/selectionorder.h"

#include <algorithm>

namespace platform::ui {

void FollowSelection(std::vector<QPersistentModelIndex>& chosen,
                     const QModelIndexList& selectedNow) {
    std::erase_if(chosen, [&](const QPersistentModelIndex& i) {
        return !i.isValid() || !selectedNow.contains(QModelIndex(i));
    });
    std::vector<QModelIndex> added;
    for (const QModelIndex& i : selectedNow)
        if (std::find(chosen.begin(), chosen.end(), i) == chosen.end()) added.push_back(i);
    // Rows selected together, say rows 5 and 2 in one Shift range, are appended as 2 then 5,
    // whatever order selectedNow lists them in.
    std::sort(added.begin(), added.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& i : added) chosen.emplace_back(i);
}

}  // namespace platform::ui
