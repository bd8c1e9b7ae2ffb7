/*
 * Finds out whether a program is marked for the high-resolution screen, in two independent ways.
 * The running program reads the variant from its own linked-in resource and turns it into a scale
 * factor. For a program on disk, the section headers of a 64-bit little-endian ELF file are
 * searched for the named section, and the file offset of its variant is returned. Header fields
 * are untrusted input, so each read goes through ReadAt, which checks it against the file size.
 */
#include "platform/hires.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

// Defined by PELORIN_HI_RES_AWARE in the binary that links this library, if at all.
extern "C" __attribute__((weak, visibility("hidden")))
const ::platform::HiResAwareResource pelorin_hi_res_aware;

namespace platform {
namespace {

constexpr char kTag[kHiResAwareTagSize] = {'H', 'I', '_', 'R', 'E', 'S',  '_',
                                           'A', 'W', 'A', 'R', 'E', '\0', '\0'};
constexpr uint16_t kQvga = 0;
constexpr uint16_t kVga = 1;

bool ReadAt(int fd, uint64_t fileSize, uint64_t offset, void* out, size_t size) {
    // Subtracting after the first test cannot wrap, whereas offset + size could. In a 100-byte
    // file, 20 bytes at offset 90 are refused because only 10 remain.
    if (offset > fileSize || size > fileSize - offset)
        return false;
    char* p = static_cast<char*>(out);
    while (size > 0) {
        const ssize_t n = pread(fd, p, size, static_cast<off_t>(offset));
        if (n <= 0)
            return false;
        p += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool FindInElf(int fd, uint64_t fileSize, uint64_t* variantOffset) {
    Elf64_Ehdr eh;
    if (!ReadAt(fd, fileSize, 0, &eh, sizeof eh))
        return false;
    // The entry size check also keeps the division by e_shentsize below from dividing by zero.
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_shoff == 0 ||
        eh.e_shentsize < sizeof(Elf64_Shdr)) {
        return false;
    }
    auto section = [&](uint64_t index, Elf64_Shdr* sh) {
        return ReadAt(fd, fileSize, eh.e_shoff + index * eh.e_shentsize, sh, sizeof *sh);
    };
    // Very large section counts live in the first section header.
    Elf64_Shdr first;
    if (!section(0, &first))
        return false;
    const uint64_t count = eh.e_shnum != 0 ? eh.e_shnum : first.sh_size;
    const uint64_t names = eh.e_shstrndx != SHN_XINDEX ? eh.e_shstrndx : first.sh_link;
    // Bounds the loop by what the file could hold: 6400 bytes with 64-byte headers allow at most
    // 100 sections.
    if (count == 0 || count > fileSize / eh.e_shentsize || names >= count)
        return false;
    Elf64_Shdr nameTable;
    if (!section(names, &nameTable))
        return false;

    // Comparing the NUL as well rejects longer names that merely begin with the wanted one.
    const size_t wantedSize = sizeof kHiResAwareSection;  // with its NUL
    for (uint64_t i = 1; i < count; ++i) {
        Elf64_Shdr sh;
        if (!section(i, &sh))
            return false;
        if (sh.sh_type != SHT_PROGBITS || sh.sh_size < sizeof(HiResAwareResource))
            continue;
        if (sh.sh_name >= nameTable.sh_size || nameTable.sh_size - sh.sh_name < wantedSize) {
            continue;
        }
        char name[sizeof kHiResAwareSection];
        if (!ReadAt(fd, fileSize, nameTable.sh_offset + sh.sh_name, name, wantedSize) ||
            std::memcmp(name, kHiResAwareSection, wantedSize) != 0) {
            continue;
        }
        char tag[kHiResAwareTagSize];
        // The second read only proves that the two variant bytes lie inside the file; its result
        // is not used. A section with the right name but a wrong tag ends the search.
        if (!ReadAt(fd, fileSize, sh.sh_offset, tag, sizeof tag) ||
            std::memcmp(tag, kTag, sizeof tag) != 0 ||
            !ReadAt(fd, fileSize, sh.sh_offset + kHiResAwareTagSize, tag, sizeof(uint16_t))) {
            return false;
        }
        *variantOffset = sh.sh_offset + kHiResAwareTagSize;
        return true;
    }
    return false;
}

}  // namespace

uint16_t HiResAwareValue() {
    // The symbol is weak, so its address is null when the program does not define the resource.
    if (&pelorin_hi_res_aware == nullptr)
        return kQvga;
    // Read through volatile: the chooser changes the file after the build, so the compiler
    // must not fold in the value it saw.
    const volatile uint16_t* value = &pelorin_hi_res_aware.variant;
    return *value;
}

// Only variant 1 doubles the scale; any other value, even an unknown one, gives 1.
int ScaleFactorFromVariant(uint16_t variant) {
    return variant == kVga ? 2 : 1;
}

int ScreenScaleFactor() {
    return ScaleFactorFromVariant(HiResAwareValue());
}

bool FindHiResAwareOffset(const std::string& elfFile, uint64_t* variantOffset) {
    const int fd = open(elfFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    FindInElf(fd, static_cast<uint64_t>(st.st_size), variantOffset);
    close(fd);
    return ok;
}

}  // namespace platform
