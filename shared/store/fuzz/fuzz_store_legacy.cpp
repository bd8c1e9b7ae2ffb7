// Opens the input as a legacy container and closes it again. A container that opens must come
// back unchanged: Close writes back exactly the chains it read.
#include <fstream>
#include <iterator>
#include <vector>

#include "shared/store/blob_file.h"
#include "shared/store/fuzz/fuzz_util.h"

using store::LegacyContainer;
using store::StoreStatus;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = store::fuzz::ScratchPath("fuzz_store_legacy");
    store::fuzz::WriteScratch(path, data, size);

    std::unique_ptr<LegacyContainer> container;
    if (LegacyContainer::Open(path, &container) != StoreStatus::kOk) {
        return 0;
    }
    store::fuzz::Require(container->TableBlocks() >= 1 && container->DirectoryBlocks() >= 1,
                         "both chains hold a block");
    store::fuzz::Require(container->Close() == StoreStatus::kOk, "close");
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> after((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    store::fuzz::Require(after == std::vector<uint8_t>(data, data + size), "file unchanged");
    return 0;
}
