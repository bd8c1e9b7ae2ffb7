// Protected secrets: round trips, the device key file, and damaged or foreign input.
#include "platform/data_protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/tests/temp_device.h"

namespace platform {
namespace {

using testing::ReadHostFile;
using testing::TempDevice;
using testing::WriteHostFile;

// Seals a secret and reports a failure with its reason. EXPECT is used because a fatal ASSERT
// needs a function that returns nothing, so after a failure the caller goes on with the string as
// it stands.
std::u16string Protect(std::u16string_view secret) {
    std::u16string out;
    std::string why;
    EXPECT_TRUE(ProtectText(secret, &out, &why)) << why;
    return out;
}

TEST(DataProtectionTest, RoundTripWithFreshNonceAndShortForm) {
    TempDevice device;
    for (std::u16string_view secret :
         {std::u16string_view(u"x"), std::u16string_view(u"Tr0ub4dor&3 :@,"),
          std::u16string_view(u"\u043f\u0430\u0440\u043e\u043b\u044c \u00e9\U0001F511")}) {
        const std::u16string sealed = Protect(secret);
        EXPECT_TRUE(IsProtectedText(sealed));
        // The second secret contains all three of these characters, so this also shows that none
        // of them passes through from the clear text.
        EXPECT_EQ(sealed.find_first_of(u":@,"), std::u16string::npos);
        EXPECT_NE(Protect(secret), sealed) << "every protection draws a new nonce";
        std::u16string opened;
        std::string why;
        ASSERT_TRUE(UnprotectText(sealed, &opened, &why)) << why;
        EXPECT_EQ(opened, secret);
    }
    // 16 bytes of password: mark (4) + base64url of 12 + 16 + 16 bytes (59) = 63 characters.
    EXPECT_EQ(Protect(u"0123456789abcdef").size(), 63u);
    // An empty secret stays empty and gets no mark, nonce or tag.
    EXPECT_EQ(Protect(u""), u"");
}

TEST(DataProtectionTest, KeyFileIsPrivateAndMadeOnlyWhenProtecting) {
    TempDevice device;
    const std::string path = DataProtectionKeyPath();
    std::u16string out;
    std::string why;
    // Reading clear text needs no key and makes none.
    ASSERT_TRUE(UnprotectText(u"plain-old-password", &out, &why));
    EXPECT_EQ(out, u"plain-old-password");
    // The device is new, so a key file here could only come from the read above.
    EXPECT_FALSE(std::filesystem::exists(path));

    const std::u16string sealed = Protect(u"secret");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string key = ReadHostFile(path);
    Protect(u"another");
    EXPECT_EQ(ReadHostFile(path), key) << "the key is never replaced";
    // No temporary files left beside it.
    int entries = 0;
    // With position 0, rfind matches only at the start of a name, so this counts the key file and
    // anything that shares its prefix.
    for (const auto& e : std::filesystem::directory_iterator(device.root()))
        entries += e.path().filename().string().rfind(".device-key", 0) == 0;
    EXPECT_EQ(entries, 1);
}

TEST(DataProtectionTest, BadKeyOrTextFailsAndNeverFallsBackToClearText) {
    TempDevice device;
    const std::string path = DataProtectionKeyPath();
    // Sealing has to come first, as it creates the key file that is read next.
    const std::u16string sealed = Protect(u"secret");
    const std::string goodKey = ReadHostFile(path);

    struct Case {
        const char* name;
        std::string keyFile;  // empty: no key file
        mode_t mode;
    };
    const Case cases[] = {
        {"missing key", "", 0600},
        {"truncated key", goodKey.substr(0, 30), 0600},
        {"key of another device", "pelorin-device-key-1\n" + std::string(64, 'a') + "\n", 0600},
        {"not hex", "pelorin-device-key-1\n" + std::string(64, 'g') + "\n", 0600},
        {"readable by others", goodKey, 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed before each case, so that neither the content nor the mode of the one before
        // carries over.
        std::filesystem::remove(path);
        if (!c.keyFile.empty()) {
            WriteHostFile(path, c.keyFile);
            chmod(path.c_str(), c.mode);
        }
        std::u16string out = u"untouched";
        std::string why;
        EXPECT_FALSE(UnprotectText(sealed, &out, &why));
        EXPECT_EQ(out, u"untouched");
        EXPECT_FALSE(why.empty());
        // Two cases are left out: without a file, protecting makes a new key, and the other
        // device's key is well formed, so nothing in it shows that it is the wrong one.
        if (!c.keyFile.empty() && std::string(c.name) != "key of another device") {
            // A damaged or exposed key is not used for new secrets and not overwritten.
            EXPECT_FALSE(ProtectText(u"new", &out, &why));
            EXPECT_EQ(out, u"untouched");
            EXPECT_EQ(ReadHostFile(path), c.keyFile);
        }
    }

    // Damaged protected text, with the right key back in place.
    std::filesystem::remove(path);
    WriteHostFile(path, goodKey);
    chmod(path.c_str(), 0600);
    std::u16string flipped = sealed;
    // Index 10 lies behind the four-character mark, within the encoded bytes. The new character
    // always differs and is still base64url, so decoding works and only the check of the content
    // can refuse it.
    flipped[10] = flipped[10] == u'A' ? u'B' : u'A';
    std::u16string out;
    std::string why;
    EXPECT_FALSE(UnprotectText(flipped, &out, &why));
    // "secret" seals to 12 + 6 + 16 = 34 bytes, or 46 characters behind the mark. One less leaves
    // 45, a length that no base64 text can have.
    EXPECT_FALSE(UnprotectText(sealed.substr(0, sealed.size() - 1), &out, &why));
    ASSERT_TRUE(UnprotectText(sealed, &out, &why)) << why;
    EXPECT_EQ(out, u"secret");
    // The mark alone, or with too little behind it, is clear text of older data.
    for (const char16_t* text : {u"$p1$", u"$p1$abc", u"$p1$!!!!"}) {
        EXPECT_FALSE(IsProtectedText(text));
        ASSERT_TRUE(UnprotectText(text, &out, &why));
        EXPECT_EQ(out, text);
    }
}

}  // namespace
}  // namespace platform
