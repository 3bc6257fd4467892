/*
 * Checks a grid's shown columns against widths its header and view measure for themselves: each
 * against its heading's size hint, and those listed in `whole` against the widest text of their
 * rows.
 */
#include "platform/testsupport/columns.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTableView>
#include <algorithm>

namespace testsupport {

void expectColumnsFit(QTableView* view, std::initializer_list<int> whole) {
    ASSERT_TRUE(view);
    const QHeaderView* header = view->horizontalHeader();
    // sizeHintForColumn is protected in QTableView but public in QAbstractItemView, so it is
    // called through the base, still reaching the table's override.
    const QAbstractItemView* asView = view;
    const auto heading = [&](int c) {
        return view->model()->headerData(c, Qt::Horizontal).toString().toStdString();
    };
    for (int c = 0; c < header->count(); ++c) {
        if (view->isColumnHidden(c)) continue;
        EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c))
            << view->objectName().toStdString() << " column " << c << " \"" << heading(c)
            << "\" is narrower than its heading";
        if (std::find(whole.begin(), whole.end(), c) != whole.end()) {
            EXPECT_GE(header->sectionSize(c), asView->sizeHintForColumn(c))
                << view->objectName().toStdString() << " column " << c << " \"" << heading(c)
                << "\" cuts its texts";
        }
    }
}

}  // namespace testsupport
