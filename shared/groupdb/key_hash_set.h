// A set of index keys kept as 32-bit hashes, for the thread iterator: it holds every parent key
// of the parent index, so a key whose hash is missing has no children and the index lookup can
// be skipped; that is the case for the leaves of a thread tree, most articles of a group. A
// present hash may be a collision and the index answers then. Open addressing, linear probing,
// at most half full: about 8 bytes per key, small enough to stay in the processor's cache
// where a lookup in the index would not. Internal to the group database; one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace groupdb {

class KeyHashSet {
  public:
    // The hash of an index key: its bytes up to the first NUL, at most `length` of them.
    static uint32_t Hash(const uint8_t* key, int32_t length);

    void Clear();
    void Insert(uint32_t hash);
    bool MayContain(uint32_t hash) const;

  private:
    void Grow();  // twice the slots, the hashes placed again

    std::vector<uint32_t> slots_;  // 0: free (a hash of 0 is stored as 1)
    size_t used_ = 0;
};

}  // namespace groupdb
