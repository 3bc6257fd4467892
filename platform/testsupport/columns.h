#pragma once
// Whether a grid shows its headings, and the texts that must be read whole, without cutting.
#include <initializer_list>

class QTableView;

namespace testsupport {

// Fails the test for each shown column of `view` narrower than its heading needs (text, margins
// and sort mark, as the heading measures itself), and for each column in `whole` narrower than
// the longest text of the rows in view.
void expectColumnsFit(QTableView* view, std::initializer_list<int> whole = {});

}  // namespace testsupport
