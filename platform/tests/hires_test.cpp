/*
 * Follows the screen variant in a program file from search to effect: its place is found in a copy
 * of the probe program, one byte is patched, and the output shows the scale factor the copy then
 * runs with. The other tests cover the mapping from variant to factor and files in which no value
 * is found. The probe has to be built before these tests run.
 */
#include "platform/hires.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/tests/temp_device.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::ReadHostFile;
using platform::testing::TempDevice;
using platform::testing::WriteHostFile;

const std::string kProbe = std::string(PELORIN_TEST_BIN_DIR) + "/hires_probe";

// Returns what the program prints, joined from short pieces. If the pipe cannot be opened the
// result is empty, so the caller sees a mismatch.
std::string RunAndRead(const std::string& program) {
    std::string out;
    if (FILE* pipe = popen(program.c_str(), "r")) {
        char buffer[64];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr)
            out += buffer;
        pclose(pipe);
    }
    return out;
}

TEST(HiResAware, ScaleFactorFromVariant) {
    EXPECT_EQ(platform::ScaleFactorFromVariant(0), 1);
    EXPECT_EQ(platform::ScaleFactorFromVariant(1), 2);
    EXPECT_EQ(platform::ScaleFactorFromVariant(0xFFFF), 1);  // damaged: QVGA
    EXPECT_EQ(platform::HiResAwareValue(), 0);               // this test binary defines none
}

// The chooser's path end to end: find the value in the file, patch its first byte, run it.
TEST(HiResAware, PatchedBinaryRunsWithScaleTwo) {
    TempDevice device;
    const std::string copy = device.Host("Pelorin3.exe");
    fs::copy_file(kProbe, copy);
    fs::permissions(copy, fs::perms::owner_all);
    EXPECT_EQ(RunAndRead(copy), "1\n");

    uint64_t offset = 0;
    ASSERT_TRUE(platform::FindHiResAwareOffset(copy, &offset));
    std::string bytes = ReadHostFile(copy);
    ASSERT_LT(offset + 1, bytes.size());
    // The offset points at the value, just behind the tag, so stepping back by the tag size must
    // land on its text.
    EXPECT_EQ(bytes.substr(offset - platform::kHiResAwareTagSize, 12), "HI_RES_AWARE");
    EXPECT_EQ(bytes[offset], '\0');
    {
        // Opening for input and output together does not truncate the file, so only one byte
        // changes. The block closes the stream before the copy is run, as Linux refuses to execute
        // a file that is open for writing.
        std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(offset));
        f.put('\1');
    }
    EXPECT_EQ(RunAndRead(copy), "2\n");
}

TEST(HiResAware, FilesWithoutTheValue) {
    TempDevice device;
    uint64_t offset = 0;
    // This test binary has no such section; the others are not ELF files or are cut short.
    EXPECT_FALSE(platform::FindHiResAwareOffset("/proc/self/exe", &offset));
    WriteHostFile(device.Host("text"), "not an ELF file at all");
    EXPECT_FALSE(platform::FindHiResAwareOffset(device.Host("text"), &offset));
    const std::string probe = ReadHostFile(kProbe);
    // The first two cuts end inside or right behind the 64-byte header of a 64-bit ELF file. The
    // later ones lose the end, where the section headers usually lie.
    for (size_t cut : {size_t{20}, size_t{64}, probe.size() / 2, probe.size() - 100}) {
        WriteHostFile(device.Host("cut"), probe.substr(0, cut));
        EXPECT_FALSE(platform::FindHiResAwareOffset(device.Host("cut"), &offset)) << cut;
    }
    EXPECT_FALSE(platform::FindHiResAwareOffset(device.Host("missing"), &offset));
    EXPECT_FALSE(platform::FindHiResAwareOffset(device.root(), &offset));
}

}  // namespace
