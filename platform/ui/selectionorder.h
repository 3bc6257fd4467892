#pragma once

#include <QModelIndexList>
#include <QPersistentModelIndex>
#include <vector>

namespace platform::ui {

// Keeps `chosen` in the order the user chose the rows: rows no longer among `selectedNow` leave
// it, newly selected ones join at its end (several chosen at once, as by Shift, in row order).
// Persistent indexes follow their rows through a sort, so the order survives it.
void FollowSelection(std::vector<QPersistentModelIndex>& chosen,
                     const QModelIndexList& selectedNow);

}  // namespace platform::ui
