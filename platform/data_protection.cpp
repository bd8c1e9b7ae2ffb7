/*
 * Seals short secrets into marked text and opens them again with a key kept in a file under the
 * device root. Sealing loads the key, or creates it if the file is missing, encodes the secret as
 * UTF-8, encrypts it with AES-256-GCM and writes nonce, ciphertext and tag as base64url behind the
 * mark. Opening runs the same steps backwards but treats a missing key as an error. Keys and UTF-8
 * copies of the secret are wiped from local buffers once used, on failure paths too.
 */
#include "platform/data_protection.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/codepage.h"
#include "platform/device.h"

namespace platform {
namespace {

constexpr char kKeyFileName[] = ".device-key";
// Key file: this line, then the key as 64 lower-case hex digits and a line feed.
constexpr char kKeyFileMagic[] = "pelorin-device-key-1\n";
constexpr size_t kKeyBytes = 32;
// 21 characters of magic line, 64 hex digits and a line feed: 86 bytes.
constexpr size_t kKeyFileSize = sizeof(kKeyFileMagic) - 1 + kKeyBytes * 2 + 1;
// The default nonce length of EVP_aes_256_gcm. No call here sets another, so a different size
// would also need the cipher's length control.
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
// Leaves out the terminating zero: 10 bytes / 2 - 1 = 4 characters.
constexpr size_t kMarkLength = sizeof(kProtectedTextMark) / sizeof(char16_t) - 1;
// Authenticated with every secret, so a sealed text of another format version never opens.
constexpr char kAssociatedData[] = "$p1$";

using Key = std::array<unsigned char, kKeyBytes>;

// Clears a key on every path out of a function.
struct KeyHolder {
    Key key{};
    // A plain memset before destruction could be optimized away; OPENSSL_cleanse is not.
    ~KeyHolder() { OPENSSL_cleanse(key.data(), key.size()); }
};

// The order must agree with Base64UrlValue, or sealed texts could not be read back.
constexpr char kBase64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int Base64UrlValue(char16_t c) {
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 26;
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 52;
    if (c == u'-')
        return 62;
    if (c == u'_')
        return 63;
    return -1;
}

// Bytes are shifted in at the bottom of `acc` and taken out six bits at a time; older bits that
// overflow the top have already been written. The byte 4D gives "TQ".
std::u16string EncodeBase64Url(const std::vector<unsigned char>& bytes) {
    std::u16string out;
    uint32_t acc = 0;
    int bits = 0;
    for (unsigned char b : bytes) {
        acc = (acc << 8) | b;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.push_back(static_cast<char16_t>(kBase64Url[(acc >> bits) & 0x3f]));
        }
    }
    // Two or four bits can be left over; they are filled up with zeros and no "=" is added.
    if (bits > 0)
        out.push_back(static_cast<char16_t>(kBase64Url[(acc << (6 - bits)) & 0x3f]));
    return out;
}

// False for characters outside the alphabet and for a length no encoder produces.
bool DecodeBase64Url(std::u16string_view text, std::vector<unsigned char>* out) {
    // A remainder of one character carries only 6 bits, too few for a byte.
    if (text.size() % 4 == 1)
        return false;
    out->clear();
    uint32_t acc = 0;
    int bits = 0;
    for (char16_t c : text) {
        const int v = Base64UrlValue(c);
        if (v < 0)
            return false;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        // The bits left after the last whole byte are the encoder's filling and are dropped.
        if (bits >= 8) {
            bits -= 8;
            out->push_back(static_cast<unsigned char>((acc >> bits) & 0xff));
        }
    }
    return true;
}

// The exact size is checked first, which keeps every index below in range. When a digit is bad,
// `key` may already be partly filled, so use it only after true.
bool ParseKeyFile(const char* data, size_t size, Key* key) {
    const size_t magicLength = sizeof(kKeyFileMagic) - 1;
    if (size != kKeyFileSize || std::memcmp(data, kKeyFileMagic, magicLength) != 0 ||
        data[size - 1] != '\n')
        return false;
    for (size_t i = 0; i < kKeyBytes; ++i) {
        int value = 0;
        for (int half = 0; half < 2; ++half) {
            const char c = data[magicLength + i * 2 + half];
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else
                return false;
            value = value * 16 + digit;
        }
        (*key)[i] = static_cast<unsigned char>(value);
    }
    return true;
}

enum class KeyLoad { kLoaded, kMissing, kFailed };

// A missing file is told apart from every other failure because it alone allows ProtectText to
// create a key; `error` stays unset in that case.
KeyLoad LoadKey(const std::string& path, Key* key, std::string* error) {
    // O_NOFOLLOW makes the open fail when the file name itself is a symbolic link.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return KeyLoad::kMissing;
        *error = "The device key file cannot be opened: " + std::string(strerror(errno));
        return KeyLoad::kFailed;
    }
    struct stat st;
    // One byte more than a valid file, so that a longer file reads as 87 bytes and fails the size
    // check instead of passing as cut off.
    char data[kKeyFileSize + 1];
    ssize_t got = -1;
    // Checks the open descriptor, not the path, so the file examined is the one that is read.
    // Anything but a regular file leaves `got` at -1 and is reported as damaged.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // Any permission bit for group or others is refused: 0600 and 0400 pass, 0640 does not.
        if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
            close(fd);
            *error = "The device key file is accessible to other users; it is not used.";
            return KeyLoad::kFailed;
        }
        got = read(fd, data, sizeof(data));
    }
    close(fd);
    const bool ok = got > 0 && ParseKeyFile(data, static_cast<size_t>(got), key);
    OPENSSL_cleanse(data, sizeof(data));
    if (!ok) {
        *error = "The device key file is damaged.";
        return KeyLoad::kFailed;
    }
    return KeyLoad::kLoaded;
}

// Creates the key file without ever replacing one: the new key is written to a private
// temporary file (mkstemp makes it 0600) and linked to the final name, which fails when
// another process got there first; then that process's key is used.
bool CreateKey(const std::string& path, Key* key, std::string* error) {
    // Never handed to the caller: `key` is filled by LoadKey at the end, from whichever file won.
    Key fresh;
    if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1) {
        *error = "No random numbers for a new device key.";
        return false;
    }
    std::string content = kKeyFileMagic;
    static const char kHex[] = "0123456789abcdef";
    for (unsigned char b : fresh) {
        content.push_back(kHex[b >> 4]);
        content.push_back(kHex[b & 0xf]);
    }
    content.push_back('\n');
    OPENSSL_cleanse(fresh.data(), fresh.size());

    // In the same folder as the final name, since a hard link cannot cross file systems.
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        OPENSSL_cleanse(&content[0], content.size());
        *error = "The device key file cannot be created: " + std::string(strerror(errno));
        return false;
    }
    // Flushed before it is linked, so the final name does not appear ahead of the key's contents.
    const bool written =
        write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
        fsync(fd) == 0;
    close(fd);
    OPENSSL_cleanse(&content[0], content.size());
    // errno is saved here because the unlink below may change it. EEXIST is no failure: another
    // process has created the key.
    const int linkErrno = written && link(temp.c_str(), path.c_str()) != 0 ? errno : 0;
    unlink(temp.c_str());
    if (!written || (linkErrno != 0 && linkErrno != EEXIST)) {
        *error = "The device key file cannot be written.";
        return false;
    }
    return LoadKey(path, key, error) == KeyLoad::kLoaded;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

}  // namespace

std::string DataProtectionKeyPath() {
    return DeviceRoot() + "/" + kKeyFileName;
}

bool IsProtectedText(std::u16string_view text) {
    // Mark, then only base64url characters, at least as many as a nonce and a tag take.
    constexpr size_t kMinPayload = ((kNonceBytes + kTagBytes) * 4 + 2) / 3;
    if (text.size() < kMarkLength + kMinPayload ||
        text.substr(0, kMarkLength) != kProtectedTextMark)
        return false;
    for (char16_t c : text.substr(kMarkLength)) {
        if (Base64UrlValue(c) < 0)
            return false;
    }
    return true;
}

bool ProtectText(std::u16string_view secret, std::u16string* out, std::string* error) {
    // Decided before the key is touched, so an empty secret creates no key file. Any other text is
    // sealed as given, even one that already carries the mark.
    if (secret.empty()) {
        out->clear();
        return true;
    }
    KeyHolder key;
    const std::string path = DataProtectionKeyPath();
    switch (LoadKey(path, &key.key, error)) {
        case KeyLoad::kLoaded:
            break;
        case KeyLoad::kMissing:
            if (!CreateKey(path, &key.key, error))
                return false;
            break;
        case KeyLoad::kFailed:
            return false;
    }

    std::string plain = Utf16ToUtf8(secret);
    // One buffer in the stored order. GCM ciphertext is as long as its input: a 10-byte secret
    // takes 38 bytes, with the body at 12 and the tag at 22.
    std::vector<unsigned char> sealed(kNonceBytes + plain.size() + kTagBytes);
    unsigned char* nonce = sealed.data();
    unsigned char* body = nonce + kNonceBytes;
    unsigned char* tag = body + plain.size();
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0;
    // The order matters: a fresh random nonce for each call, since repeating one under the same
    // key breaks GCM; then the associated data, passed with a null output; then the body. The tag
    // can be fetched only after the final step. The first failure stops the chain.
    const bool ok =
        ctx && RAND_bytes(nonce, static_cast<int>(kNonceBytes)) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.key.data(), nonce) == 1 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &len,
                          reinterpret_cast<const unsigned char*>(kAssociatedData),
                          static_cast<int>(sizeof(kAssociatedData) - 1)) == 1 &&
        EVP_EncryptUpdate(ctx.get(), body, &len,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), body + len, &len) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), tag) == 1;
    OPENSSL_cleanse(&plain[0], plain.size());
    if (!ok) {
        *error = "The secret cannot be protected.";
        return false;
    }
    *out = kProtectedTextMark + EncodeBase64Url(sealed);
    return true;
}

bool UnprotectText(std::u16string_view text, std::u16string* out, std::string* error) {
    if (!IsProtectedText(text)) {
        *out = std::u16string(text);
        return true;
    }
    std::vector<unsigned char> sealed;
    // The form check does not cover length: 41 payload characters pass it but are refused by the
    // decoder.
    if (!DecodeBase64Url(text.substr(kMarkLength), &sealed) ||
        sealed.size() < kNonceBytes + kTagBytes) {
        *error = "The protected password is damaged.";
        return false;
    }
    KeyHolder key;
    switch (LoadKey(DataProtectionKeyPath(), &key.key, error)) {
        case KeyLoad::kLoaded:
            break;
        // No key is created here, as a new one could not open a text sealed with the old.
        case KeyLoad::kMissing:
            *error = "The device key file is missing; the protected password cannot be read.";
            return false;
        case KeyLoad::kFailed:
            return false;
    }
    // Cannot wrap below zero, because shorter input was refused above; it is 0 when only nonce and
    // tag are present.
    const size_t plainSize = sealed.size() - kNonceBytes - kTagBytes;
    unsigned char* nonce = sealed.data();
    unsigned char* body = nonce + kNonceBytes;
    unsigned char* tag = body + plainSize;
    std::string plain(plainSize, '\0');
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0;
    int finalLen = 0;
    // DecryptUpdate writes plain text before anything is verified; only DecryptFinal checks the
    // tag, which must be set before it. `out` is therefore assigned only once the whole chain has
    // succeeded.
    const bool ok =
        ctx &&
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.key.data(), nonce) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &len,
                          reinterpret_cast<const unsigned char*>(kAssociatedData),
                          static_cast<int>(sizeof(kAssociatedData) - 1)) == 1 &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(&plain[0]), &len, body,
                          static_cast<int>(plainSize)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag) ==
            1 &&
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(&plain[0]) + len,
                            &finalLen) == 1;
    if (!ok) {
        OPENSSL_cleanse(&plain[0], plain.size());
        *error = "The protected password was not made on this device or is damaged.";
        return false;
    }
    *out = Utf8ToUtf16(plain);
    OPENSSL_cleanse(&plain[0], plain.size());
    return true;
}

}  // namespace platform
