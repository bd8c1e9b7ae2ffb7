// Helpers shared by the engine tests: a scratch folder, whole-file access, little-endian field
// reads, and a file system that fails chosen calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shared/store/file.h"

namespace store::test {

using Bytes = std::vector<uint8_t>;

// A fresh folder for one test, removed with everything in it afterwards.
class TempDirTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  private:
    std::string dir_;
};

Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);
int64_t FileSize(const std::string& path);
bool FileExists(const std::string& path);

int32_t I32At(const Bytes& bytes, size_t offset);
void PutI32(Bytes* bytes, size_t offset, int32_t value);

// Wraps the default file system. Counters run from the moment a limit is set; -1 means never.
class FaultyFileSystem : public FileSystem {
  public:
    std::unique_ptr<File> Open(const std::string& path, Mode mode) override;

    // Lets `n` more writes succeed, then fails every later one (with a short write when
    // `shortWrites` is set, otherwise with -1) until the limit is set back to -1.
    void FailWritesAfter(int n) { writesLeft_ = n; }
    void FailReadsAfter(int n) { readsLeft_ = n; }
    void Heal() {
        writesLeft_ = -1;
        readsLeft_ = -1;
    }
    bool shortWrites = false;
    bool shortReads = false;  // failing reads answer half the bytes instead of -1
    bool failOpen = false;

    // Called by the files it hands out.
    bool WriteMayPass();
    bool ReadMayPass();

  private:
    int writesLeft_ = -1;
    int readsLeft_ = -1;
};

}  // namespace store::test
