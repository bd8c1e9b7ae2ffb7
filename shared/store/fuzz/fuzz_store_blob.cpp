// Opens the input as a blob file, reads the strings one after another from offset 16 and at
// offsets named by the input, then appends one and reads it back.
#include <cstring>
#include <string>
#include <vector>

#include "shared/store/blob_file.h"
#include "shared/store/byte_coding.h"
#include "shared/store/format.h"
#include "shared/store/fuzz/fuzz_util.h"

using store::BlobFile;
using store::StoreStatus;

namespace {

void ReadAt(BlobFile* blob, int32_t offset) {
    int32_t size = 0;
    // A refusal is a valid answer for an arbitrary offset. Once Size accepts one, both forms of
    // Read must succeed there and agree with it.
    if (blob->Size(offset, &size) != StoreStatus::kOk) {
        return;
    }
    store::fuzz::Require(size >= 1, "size includes the NUL");
    std::vector<uint8_t> buffer(static_cast<size_t>(size));
    store::fuzz::Require(blob->Read(offset, buffer.data(), size) == StoreStatus::kOk,
                         "read with the size it asked for");
    // An empty string has size 1, so the buffer then holds nothing but this NUL.
    store::fuzz::Require(buffer.back() == 0, "terminated");
    std::string text;
    store::fuzz::Require(blob->Read(offset, &text) == StoreStatus::kOk &&
                             text.size() + 1 == static_cast<size_t>(size),
                         "string read");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = store::fuzz::ScratchPath("fuzz_store_blob");
    store::fuzz::WriteScratch(path, data, size);

    std::unique_ptr<BlobFile> blob;
    if (BlobFile::Open(path, &blob) != StoreStatus::kOk) {
        return 0;
    }
    int64_t offset = 16;
    // The cap bounds the time spent on a file of very many tiny strings.
    for (int i = 0; i < 10000 && offset < blob->AppendPosition(); ++i) {
        int32_t length = 0;
        if (blob->Size(static_cast<int32_t>(offset), &length) != StoreStatus::kOk) {
            break;
        }
        ReadAt(blob.get(), static_cast<int32_t>(offset));
        // Steps over the 8-byte string header and the data; Size counts one extra byte for the
        // NUL. A 5-byte string at 16 has size 6, so the next one starts at 16 + 8 + 5 = 29.
        offset += 8 + (length - 1);
    }
    // Takes up to 32 words from behind the file header as offsets, so negative ones and ones
    // pointing into the middle of a string are tried too.
    for (size_t i = 16; i + 4 <= size && i < 16 + 4 * 32; i += 4) {
        ReadAt(blob.get(), store::LoadI32(data + i));
    }
    // Taken first because a successful append moves the position.
    const int64_t before = blob->AppendPosition();
    int32_t at = -1;
    if (blob->Append(data, static_cast<int32_t>(std::min<size_t>(size, 300)), &at) ==
        StoreStatus::kOk) {
        store::fuzz::Require(at == before, "append at the old end");
        std::string text;
        store::fuzz::Require(blob->Read(at, &text) == StoreStatus::kOk &&
                                 std::memcmp(text.data(), data, text.size()) == 0,
                             "appended string reads back");
    }
    return 0;
}
