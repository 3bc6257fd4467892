// The texts of one read's results (aggregate, id and name of each), every text ended by a NUL
// and written in place into large blocks that never move: a read of thousands of results makes
// a few allocations and copies each text once.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace acctlink {

class CSearchResults {
public:
    size_t Count() const { return m_entries.size(); }
    const char* Aggregate(size_t i) const { return m_entries[i].aggregate; }
    const char* Id(size_t i) const { return m_entries[i].id; }
    const char* Name(size_t i) const { return m_entries[i].name; }

    // The text being written: room for n more bytes at its end, then the n bytes written there.
    // Making room may move the text so far, never a finished one.
    char* Room(size_t n) {
        if (static_cast<size_t>(m_end - m_cursor) < n) Grow(n);
        return m_cursor;
    }
    void Wrote(size_t n) { m_cursor += n; }
    // The last n bytes written taken back.
    void TakeBack(size_t n) { m_cursor -= n; }
    // The text being written so far.
    char* Text() { return m_start; }
    size_t TextLength() const { return static_cast<size_t>(m_cursor - m_start); }
    // Forgets the text being written.
    void Restart() { m_cursor = m_start; }
    // Ends the text being written; where it begins.
    const char* Finish();
    // A whole text of n bytes.
    const char* Add(const char* text, size_t n);
    void Push(const char* aggregate, const char* id, const char* name) {
        m_entries.push_back({aggregate, id, name});
    }

private:
    void Grow(size_t n);

    struct Entry {
        const char* aggregate;
        const char* id;
        const char* name;
    };
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char* m_start = nullptr;
    char* m_cursor = nullptr;
    char* m_end = nullptr;
    size_t m_nextBlock = 64 * 1024;
    std::vector<Entry> m_entries;
};

}  // namespace acctlink
