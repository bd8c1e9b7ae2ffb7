// Server keys: the written form, parsing, and keys whose password is stored protected.
#include "plugins/usenet/server_key.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/data_protection.h"
#include "platform/tests/temp_device.h"

namespace usenet {
namespace {

// Turns keys into UTF-8 so that a failed check prints readable text.
std::string Narrow(const std::u16string& text) {
    return platform::Utf16ToUtf8(text);
}

// Each row is used in both directions: the fields must compose to the key, and the key must parse
// back to the fields.
TEST(ServerKeyTest, WrittenFormAndParseAgree) {
    struct Case {
        ServerAddress fields;
        const char16_t* key;
    };
    const Case cases[] = {
        {{u"", u"", u"news.example.com", 119, false}, u"news.example.com"},
        {{u"", u"", u"news.example.com", 0, false}, u"news.example.com"},
        {{u"", u"", u"news.example.com", 563, true}, u"news.example.com:563,SSL"},
        {{u"", u"", u"news.example.com", 119, true}, u"news.example.com:119,SSL"},
        {{u"jo", u"pw", u"news.example.com", 8119, false}, u"jo:pw@news.example.com:8119"},
        {{u"jo", u"p@ss:w", u"news.example.com", 563, true}, u"jo:p@ss:w@news.example.com:563,SSL"},
        {{u"jo", u"", u"h", 119, false}, u"jo:@h"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.key));
        EXPECT_EQ(ComposeServerKey(c.fields), c.key);
        const ServerAddress parsed = ParseServerKey(c.key);
        EXPECT_EQ(parsed.user, c.fields.user);
        EXPECT_EQ(parsed.password, c.fields.password);
        EXPECT_EQ(parsed.host, c.fields.host);
        EXPECT_EQ(parsed.ssl, c.fields.ssl);
        // A key without port parses to 0, which connects to 119.
        EXPECT_EQ(parsed.port == 0 ? 119 : parsed.port, c.fields.port == 0 ? 119 : c.fields.port);
    }
    // Older keys: a feed URL is not split; the SSL mark needs a port in front of it.
    EXPECT_EQ(ParseServerKey(u"HTTP://u:p@feeds.example.org:8080/rss?x=1").host,
              u"feeds.example.org");
    EXPECT_FALSE(ParseServerKey(u"news.example.com,SSL").ssl);
}

TEST(ServerKeyTest, PasswordIsProtectedInPlaceAndStillFits) {
    // Protection needs a device key, and the temporary device gives it a place of its own. It must
    // exist before the first call.
    platform::testing::TempDevice device;
    const std::u16string clear = u"jsmith:Tr0ub4dor&3xyz@news.example-isp.com:563,SSL";
    std::u16string stored;
    std::string why;
    ASSERT_TRUE(ProtectServerKey(clear, &stored, &why)) << why;
    EXPECT_EQ(stored.find(u"Tr0ub4dor"), std::u16string::npos);
    // The limit applies to the whole stored key, with user, host and port, not to the password
    // alone.
    EXPECT_LE(stored.size(), 127u) << Narrow(stored);

    // Everything but the password parses as before.
    const ServerAddress parsed = ParseServerKey(stored);
    EXPECT_EQ(parsed.user, u"jsmith");
    EXPECT_EQ(parsed.host, u"news.example-isp.com");
    EXPECT_EQ(parsed.port, 563);
    EXPECT_TRUE(parsed.ssl);
    // Parsing doesn't open the password: the field holds the protected text until
    // UnprotectServerKey is used on the key.
    EXPECT_TRUE(platform::IsProtectedText(parsed.password));

    // Protecting twice changes nothing; unprotecting gives the clear key back.
    std::u16string again;
    ASSERT_TRUE(ProtectServerKey(stored, &again, &why));
    EXPECT_EQ(again, stored);
    std::u16string opened;
    ASSERT_TRUE(UnprotectServerKey(stored, &opened, &why)) << why;
    EXPECT_EQ(opened, clear);

    // Lists never show the password, protected or not.
    EXPECT_EQ(ServerKeyForDisplay(stored), u"jsmith@news.example-isp.com:563,SSL");
    // The colon goes together with the password, while the user, the port and the SSL mark remain.
    EXPECT_EQ(ServerKeyForDisplay(clear), u"jsmith@news.example-isp.com:563,SSL");
    EXPECT_EQ(ServerKeyForDisplay(u"news.example.com"), u"news.example.com");
}

// Each group stores its key protected anew: the texts differ, the server and login do not.
TEST(ServerKeyTest, KeysOfOneServerAreTheSameHoweverProtected) {
    platform::testing::TempDevice device;
    const std::u16string clear = u"jsmith:Tr0ub4dor@news.example.com";
    std::u16string one;
    std::u16string two;
    std::string why;
    ASSERT_TRUE(ProtectServerKey(clear, &one, &why)) << why;
    ASSERT_TRUE(ProtectServerKey(clear, &two, &why)) << why;
    ASSERT_NE(one, two);
    struct Case {
        std::u16string a, b;
        bool same;
    };
    std::u16string other;
    ASSERT_TRUE(ProtectServerKey(u"jsmith:other@news.example.com", &other, &why)) << why;
    const Case cases[] = {
        {one, two, true},
        {one, clear, true},
        {u"news.example.com", u"news.example.com", true},
        {one, other, false},                                 // another password
        {one, u"jsmith:Tr0ub4dor@news.example.org", false},  // another host
        {u"news.example.com", u"news.example.com:563,SSL", false},
        {one, u"jsmith:$p1$short@news.example.com", false},  // not a protected form
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.a) + " / " + Narrow(c.b));
        EXPECT_EQ(SameServerKey(c.a, c.b), c.same);
        EXPECT_EQ(SameServerKey(c.b, c.a), c.same);
    }
}

// Unprotecting a key that holds nothing protected succeeds and returns it unchanged, be it without
// password, with a clear or empty one, or a feed URL with a password inside.
TEST(ServerKeyTest, KeysWithoutProtectedPasswordsAreReadAsTheyAre) {
    platform::testing::TempDevice device;  // no device key: none is needed for these
    for (const char16_t* key : {u"news.example.com", u"jo:clear-pw@news.example.com:119",
                                u"http://user:pw@feeds.example.org/rss", u"jo:@news"}) {
        SCOPED_TRACE(Narrow(key));
        std::u16string out;
        std::string why;
        ASSERT_TRUE(UnprotectServerKey(key, &out, &why)) << why;
        EXPECT_EQ(out, key);
    }
    // Keys without a password part need no device key either.
    std::u16string out;
    std::string why;
    ASSERT_TRUE(ProtectServerKey(u"news.example.com:563,SSL", &out, &why));
    EXPECT_EQ(out, u"news.example.com:563,SSL");
    // The key file can't be opened because none of the calls above created one. A protected
    // password anywhere in this test would break that.
    EXPECT_FALSE(std::ifstream(platform::DataProtectionKeyPath()).good());
}

TEST(ServerKeyTest, ProtectedKeyOfAnotherDeviceIsRefused) {
    std::u16string stored;
    std::string why;
    {
        // The inner scope ends this device before the next one is set up; only the stored key
        // outlives it.
        platform::testing::TempDevice other;
        ASSERT_TRUE(ProtectServerKey(u"jo:secret@news.example.com", &stored, &why));
    }
    platform::testing::TempDevice device;
    std::u16string scratch;
    // Without a key on this device, the refusal below could come from the missing key instead of
    // from the wrong one.
    ASSERT_TRUE(ProtectServerKey(u"x:y@z", &scratch, &why));  // this device has a key of its own
    std::u16string out = u"unchanged";
    EXPECT_FALSE(UnprotectServerKey(stored, &out, &why));
    // A refused key leaves the output as it was, so a caller must go by the return value and not
    // by the text.
    EXPECT_EQ(out, u"unchanged");
    EXPECT_FALSE(why.empty());
    // The reason may be shown to the user, so the password must not appear in it.
    EXPECT_EQ(why.find("secret"), std::string::npos);
}

// The "Host list" dialog's fields: what is accepted composes a key that parses back into the
// same fields; what would compose a key that parses differently is refused, naming the field.
TEST(ServerKeyTest, FieldsAreCheckedBeforeTheKeyIsComposed) {
    // Exactly one of key and refusedFor is set in each row, and refusedFor decides which half of
    // the loop applies.
    struct Case {
        const char* what;
        ServerFields fields;
        const char16_t* key;     // composed, when accepted
        const char* refusedFor;  // the field named in the refusal, when refused
    };
    // A user with a colon is refused because parsing splits there: "jo:x" with password "pw" would
    // come back as user "jo" and password "x:pw". A password may contain colons and at signs, but
    // it needs a user and may not hold a line end. Ports are accepted up to 65535; "0000119" is
    // refused for its length, although its value would be 119.
    const Case cases[] = {
        {"host only", {u"news.example.com", u"", false, u"", u""}, u"news.example.com", nullptr},
        {"port 119 is the default",
         {u"news.example.com", u"119", false, u"", u""},
         u"news.example.com",
         nullptr},
        {"port 0 is the default",
         {u"news.example.com", u"0", false, u"", u""},
         u"news.example.com",
         nullptr},
        {"SSL with the field empty takes 563",
         {u"news.example.com", u"", true, u"", u""},
         u"news.example.com:563,SSL",
         nullptr},
        {"user, password, own port",
         {u"news.example.com", u"8119", false, u"jo", u"p@ss:w"},
         u"jo:p@ss:w@news.example.com:8119",
         nullptr},
        {"highest port", {u"h.example", u"65535", true, u"", u""}, u"h.example:65535,SSL", nullptr},
        {"feed address taken whole",
         {u"http://feeds.example.org:8080/rss", u"0", false, u"", u""},
         u"http://feeds.example.org:8080/rss",
         nullptr},
        {"empty host", {u"", u"119", false, u"", u""}, nullptr, "Host"},
        {"host with a port", {u"news.example.com:119", u"", false, u"", u""}, nullptr, "Host"},
        {"host with a comma", {u"news.example.com,SSL", u"", false, u"", u""}, nullptr, "Host"},
        {"host with an at sign", {u"jo@news.example.com", u"", false, u"", u""}, nullptr, "Host"},
        {"host with a blank", {u"news example.com", u"", false, u"", u""}, nullptr, "Host"},
        {"host with a tab", {u"news\texample.com", u"", false, u"", u""}, nullptr, "Host"},
        {"user with a colon", {u"h.example", u"", false, u"jo:x", u"pw"}, nullptr, "User"},
        {"user with an at sign", {u"h.example", u"", false, u"jo@isp", u"pw"}, nullptr, "User"},
        {"password without user", {u"h.example", u"", false, u"", u"pw"}, nullptr, "Password"},
        {"password with a line end",
         {u"h.example", u"", false, u"jo", u"p\nw"},
         nullptr,
         "Password"},
        {"port too high", {u"h.example", u"65536", false, u"", u""}, nullptr, "Port"},
        {"port with letters", {u"h.example", u"11a9", false, u"", u""}, nullptr, "Port"},
        {"port negative", {u"h.example", u"-1", false, u"", u""}, nullptr, "Port"},
        {"port too long", {u"h.example", u"0000119", false, u"", u""}, nullptr, "Port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerAddress address;
        const std::u16string why = CheckServerFields(c.fields, &address);
        if (c.refusedFor != nullptr) {
            // Searching backwards from position 0 can match only at the start, so this checks that
            // the refusal begins with the field's name, such as "Port: ".
            EXPECT_EQ(Narrow(why).rfind(std::string(c.refusedFor) + ": ", 0), 0u) << Narrow(why);
            continue;
        }
        ASSERT_EQ(why, u"") << Narrow(why);
        // For a feed address the host field already is the complete key, and nothing is composed
        // from it.
        const std::u16string key =
            IsUrlKey(address.host) ? address.host : ComposeServerKey(address);
        EXPECT_EQ(Narrow(key), Narrow(c.key));
        // The round trip is left out for URLs: parsing one yields just its host name, which would
        // not equal the address typed into the field.
        if (IsUrlKey(key))
            continue;
        const ServerAddress back = ParseServerKey(key);
        // Compared with what was typed, not with the checked address, so a change made by the
        // check would show up too. The port is not compared here, since the field is text and may
        // be empty or "0" for a default.
        EXPECT_EQ(back.host, c.fields.host);
        EXPECT_EQ(back.user, c.fields.user);
        EXPECT_EQ(back.password, c.fields.password);
        EXPECT_EQ(back.ssl, c.fields.ssl);
    }
}

}  // namespace
}  // namespace usenet
