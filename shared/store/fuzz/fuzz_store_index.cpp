// Opens the input as a key index and walks it; then runs the operations that the input's first
// bytes describe (inserts of short keys, finds, ordinal seeks), commits and walks the result.
#include <cstring>
#include <vector>

#include "shared/store/fuzz/fuzz_util.h"
#include "shared/store/key_index.h"

using store::KeyIndex;
using store::StoreStatus;

namespace {

// Walks from the first key to the last, moving the index's cursor, and checks that each ordinal
// equals the number of steps taken. It gives up one key past KeyCount, so a chain that loops can't
// hold it forever, and the answer KeyCount + 1 then fails the caller's comparison.
int32_t WalkCount(KeyIndex* index) {
    int32_t n = 0;
    for (StoreStatus s = index->First(); s == StoreStatus::kOk; s = index->Next()) {
        store::fuzz::Require(index->CurrentKey() != nullptr, "key at the cursor");
        store::fuzz::Require(index->Ordinal() == n, "ordinal of the walk");
        if (++n > index->KeyCount()) {
            break;
        }
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = store::fuzz::ScratchPath("fuzz_store_index");
    store::fuzz::WriteScratch(path, data, size);

    std::unique_ptr<KeyIndex> index;
    KeyIndex::Options options;
    options.cacheBlocks = 2;  // evictions and reloads happen even in small files
    if (KeyIndex::Open(path, store::CompareKeyStrings, &index, options) != StoreStatus::kOk) {
        return 0;
    }
    store::fuzz::Require(WalkCount(index.get()) == index->KeyCount(), "walk sees every key");

    const int32_t keyLength = index->KeyLength();
    std::vector<uint8_t> key(static_cast<size_t>(keyLength), 0);
    // Two bytes make one operation, so an input runs at most 32 of them.
    const size_t ops = std::min<size_t>(size, 64);
    for (size_t i = 0; i + 1 < ops; i += 2) {
        const uint8_t op = data[i];
        const uint8_t arg = data[i + 1];
        std::memset(key.data(), 0, key.size());
        // Few distinct keys (8 first letters, 4 second ones) make duplicates and successful finds
        // likely. With arg 13 the key starts with 'f' (13 % 8 = 5) and 'b' (13 / 8 % 4 = 1); the
        // rest stays zero.
        key[0] = static_cast<uint8_t>('a' + arg % 8);
        if (keyLength > 1) {
            key[1] = static_cast<uint8_t>('a' + arg / 8 % 4);
        }
        switch (op % 5) {
            case 0:
            case 1:
                // Enough equal keys to split blocks, with the file kept small.
                for (int r = 0; r < 1 + arg % 16 && index->BlockCount() < 24; ++r) {
                    if (index->Insert(key.data(), r) != StoreStatus::kOk) {
                        break;
                    }
                }
                break;
            case 2:
                if (index->Find(key.data()) == StoreStatus::kOk) {
                    store::fuzz::Require(
                        store::CompareKeyStrings(index->CurrentKey(), key.data(), keyLength) == 0,
                        "found key equals the sought one");
                }
                break;
            case 3:
                // The count is tested first because the remainder below would otherwise divide by
                // zero.
                if (index->KeyCount() > 0 &&
                    index->SeekOrdinal(arg % index->KeyCount()) == StoreStatus::kOk) {
                    store::fuzz::Require(index->Ordinal() == arg % index->KeyCount(),
                                         "ordinal after seek");
                }
                break;
            default:
                // The result doesn't matter: at the end of the keys the step may fail. It only
                // leaves the cursor somewhere else for the operations that follow.
                index->Next();
                break;
        }
    }
    // Asked of the index rather than counted here, since an insert may fail or be cut off by the
    // block limit.
    const int32_t keys = index->KeyCount();
    store::fuzz::Require(WalkCount(index.get()) == keys, "walk after inserts");
    if (index->Close() != StoreStatus::kOk) {
        return 0;
    }
    // Reopening with the same two-block cache checks what reached the file, not what the closed
    // handle held in memory.
    if (KeyIndex::Open(path, store::CompareKeyStrings, &index, options) == StoreStatus::kOk) {
        store::fuzz::Require(index->KeyCount() == keys, "key count after reopen");
        store::fuzz::Require(WalkCount(index.get()) == keys, "walk after reopen");
    }
    return 0;
}
