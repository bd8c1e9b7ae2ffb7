/*
 * Supplies a scratch folder per test, whole-file access, integers at byte offsets, and a file
 * system that fails after a set number of calls. FaultyFileSystem opens the real file and wraps it
 * in a FaultyFile, which asks back before every read or write whether it may pass. The countdowns
 * belong to the file system, so all files opened through it share them, and it must outlive those
 * files.
 */
#include "shared/store/tests/test_util.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "shared/store/byte_coding.h"
#include "shared/store/format.h"

namespace store::test {

void TempDirTest::SetUp() {
    std::string base = std::filesystem::temp_directory_path().string() + "/store_test_XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable buffer with a closing
    // NUL.
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    dir_ = name.data();
}

void TempDirTest::TearDown() {
    std::error_code ignored;
    // The overload with an error code does not throw on file system errors, so a failed cleanup
    // does not fail the test.
    std::filesystem::remove_all(dir_, ignored);
}

// A path that cannot be opened gives an empty result, the same as an empty file.
Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

int64_t FileSize(const std::string& path) {
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    // Answers -1 on error, which keeps an absent file apart from an empty one.
    return error ? -1 : static_cast<int64_t>(size);
}

bool FileExists(const std::string& path) {
    return std::filesystem::exists(path);
}

int32_t I32At(const Bytes& bytes, size_t offset) {
    if (offset + kWordSize > bytes.size()) {
        // Records a failure and returns 0 in place of reading past the buffer; the test fails even
        // if it expected 0.
        ADD_FAILURE() << "offset " << offset << " beyond a file of " << bytes.size() << " bytes";
        return 0;
    }
    return LoadI32(bytes.data() + offset);
}

void PutI32(Bytes* bytes, size_t offset, int32_t value) {
    // On failure the macro returns from this function, so the store below is skipped.
    ASSERT_LE(offset + kWordSize, bytes->size());
    StoreI32(bytes->data() + offset, value);
}

namespace {

class FaultyFile final : public File {
  public:
    FaultyFile(std::unique_ptr<File> inner, FaultyFileSystem* fs)
        : inner_(std::move(inner)), fs_(fs) {}

    int64_t ReadAt(int64_t offset, void* data, size_t length) override {
        if (!fs_->ReadMayPass()) {
            if (!fs_->shortReads) {
                return -1;
            }
            // Really reads the first half and returns that count, for example 306 of 612 bytes, as
            // a file that ends early would.
            return inner_->ReadAt(offset, data, length / 2);
        }
        return inner_->ReadAt(offset, data, length);
    }
    int64_t WriteAt(int64_t offset, const void* data, size_t length) override {
        if (!fs_->WriteMayPass()) {
            if (!fs_->shortWrites) {
                return -1;
            }
            // The first half does reach the file, so the caller faces a partly overwritten range.
            return inner_->WriteAt(offset, data, length / 2);
        }
        return inner_->WriteAt(offset, data, length);
    }
    int64_t Size() override { return inner_->Size(); }

  private:
    std::unique_ptr<File> inner_;
    FaultyFileSystem* fs_;
};

}  // namespace

std::unique_ptr<File> FaultyFileSystem::Open(const std::string& path, Mode mode) {
    // Checked before the real open, so a refused create leaves nothing on disk.
    if (failOpen) {
        return nullptr;
    }
    std::unique_ptr<File> inner = DefaultFileSystem()->Open(path, mode);
    if (!inner) {
        return nullptr;
    }
    return std::make_unique<FaultyFile>(std::move(inner), this);
}

// A negative counter means no limit. At zero it stays zero, so every later write fails until the
// limit is set anew: after FailWritesAfter(2) two writes pass and the third and all that follow
// fail.
bool FaultyFileSystem::WriteMayPass() {
    if (writesLeft_ < 0) {
        return true;
    }
    if (writesLeft_ == 0) {
        return false;
    }
    --writesLeft_;
    return true;
}

// Counts reads apart from writes, so a test can fail one kind while the other still passes.
bool FaultyFileSystem::ReadMayPass() {
    if (readsLeft_ < 0) {
        return true;
    }
    if (readsLeft_ == 0) {
        return false;
    }
    --readsLeft_;
    return true;
}

}  // namespace store::test
