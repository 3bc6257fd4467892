#pragma once
// Bytes the heap holds now: blocks from the heap and those mapped on their own (large trees).
#include <malloc.h>

#include <cstddef>

namespace bench {

inline size_t HeapInUse() {
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

}  // namespace bench
