// Opens the input as a record file, reads every record, changes and appends a few, commits and
// reads the result back.
#include <algorithm>
#include <vector>

#include "shared/store/fuzz/fuzz_util.h"
#include "shared/store/record_file.h"

using store::RecordFile;
using store::StoreStatus;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = store::fuzz::ScratchPath("fuzz_store_record");
    store::fuzz::WriteScratch(path, data, size);

    std::unique_ptr<RecordFile> file;
    if (RecordFile::Open(path, &file) != StoreStatus::kOk) {
        return 0;
    }
    std::vector<uint8_t> record(static_cast<size_t>(file->RecordSize()));
    const int32_t count = file->Count();
    // The cap bounds the run when the file holds very many records.
    for (int32_t n = 0; n < std::min(count, 200000); ++n) {
        store::fuzz::Require(file->Read(n, record.data()) == StoreStatus::kOk, "read in range");
    }
    // Records are numbered from 0, so the count itself is the first number out of range.
    store::fuzz::Require(file->Read(count, record.data()) == StoreStatus::kBadRecordNumber,
                         "read past the count");
    std::fill(record.begin(), record.end(), 0xA5);
    if (count > 0) {
        // Changes a record in the middle: number 2 of 5, or number 0 when there is only one. The
        // results of this write and of the appends are not checked, as either may be refused.
        file->Write(count / 2, record.data());
    }
    for (int i = 0; i < 3; ++i) {
        file->Append(record.data());
    }
    // Read from the file instead of computed as count + 3, because an append may have failed.
    const int32_t expected = file->Count();
    if (file->Close() != StoreStatus::kOk) {
        return 0;
    }
    if (RecordFile::Open(path, &file) == StoreStatus::kOk) {
        store::fuzz::Require(file->Count() == expected, "count after reopen");
        // The last record must carry the fill byte, which shows that the data was stored along
        // with the count.
        store::fuzz::Require(
            file->Read(expected - 1, record.data()) == StoreStatus::kOk && record[0] == 0xA5,
            "last appended record");
    }
    return 0;
}
