#include "acctlink/search/searchresults.h"

#include <algorithm>
#include <cstring>

namespace acctlink {

void CSearchResults::Grow(size_t n) {
    const size_t length = TextLength();
    // A text that outgrows a block takes one twice its size: a long text written in many small
    // pieces (a name of many references) is then copied a few times, not once a piece.
    const size_t size = std::max(m_nextBlock, 2 * length + n);
    // Blocks grow to a few megabytes: a small read stays small, a large one takes few.
    m_nextBlock = std::min<size_t>(m_nextBlock * 2, 4 << 20);
    auto block = std::make_unique_for_overwrite<char[]>(size);
    if (length) std::memcpy(block.get(), m_start, length);
    // A block that held only the text being written holds nothing once it has moved.
    const bool emptied = !m_blocks.empty() && m_blocks.back().get() == m_start;
    m_start = block.get();
    m_cursor = m_start + length;
    m_end = m_start + size;
    if (emptied) {
        m_blocks.back() = std::move(block);
    } else {
        m_blocks.push_back(std::move(block));
    }
}

const char* CSearchResults::Finish() {
    *Room(1) = 0;
    const char* text = m_start;
    m_start = ++m_cursor;
    return text;
}

const char* CSearchResults::Add(const char* text, size_t n) {
    if (n) std::memcpy(Room(n), text, n);
    Wrote(n);
    return Finish();
}

}  // namespace acctlink
