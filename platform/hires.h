// The screen variant of a binary: the stand-in for the handheld's "HI_RES_AWARE" resource.
//
// Each of the reader and the two transport plug-ins carries one tagged 2-byte value in an ELF
// section of its own (kHiResAwareSection): 0 for the QVGA variant, 1 for the VGA variant. The
// post-setup chooser patches the first (low) byte of the value in the installed file; the
// program reads it at start-up. Define it once per binary, at file scope of one source file:
//
//     PELORIN_HI_RES_AWARE(0);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

inline constexpr char kHiResAwareSection[] = "hi_res_aware";
inline constexpr size_t kHiResAwareTagSize = 14;

// The section's content: a tag that identifies it, then the value (little-endian).
struct HiResAwareResource {
    char tag[kHiResAwareTagSize];  // "HI_RES_AWARE" and two NULs
    uint16_t variant;
};
static_assert(sizeof(HiResAwareResource) == 16, "the section holds 16 bytes");
static_assert(offsetof(HiResAwareResource, variant) == kHiResAwareTagSize,
              "the value follows the tag");

// This binary's value; 0 when the binary defines none (tests, tools).
uint16_t HiResAwareValue();

// The screen scale factor of a variant value: the value plus 1 (QVGA 1, VGA 2). A value that
// is neither 0 nor 1 (a damaged file) gives 1.
int ScaleFactorFromVariant(uint16_t variant);

// ScaleFactorFromVariant(HiResAwareValue()).
int ScreenScaleFactor();

// File offset of the value's first byte in an ELF file that carries the section (the byte the
// chooser writes). False when the file is not a little-endian ELF64 file, has no such section
// or its tag is wrong; the file is only read.
bool FindHiResAwareOffset(const std::string& elfFile, uint64_t* variantOffset);

}  // namespace platform

// Defines this binary's value; hidden, so every deliverable keeps its own.
#define PELORIN_HI_RES_AWARE(variant)                                               \
    extern "C" __attribute__((section("hi_res_aware"), used, visibility("hidden"))) \
    const ::platform::HiResAwareResource pelorin_hi_res_aware = {                   \
        {'H', 'I', '_', 'R', 'E', 'S', '_', 'A', 'W', 'A', 'R', 'E', '\0', '\0'}, (variant)}
