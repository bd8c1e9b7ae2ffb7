// The stored list of news servers that the "Host list" dialog shows: "HostCount" slots in the
// settings, slot n holding one server key in the value "Host%4.4d-0" (Host0001-0, ...). A
// deleted slot's value is removed; its number is not used again and "HostCount" never shrinks.
//
// Keys are stored with their password protected (server_key.h); keys that older data stored
// with a clear password are still read and compare equal to the same key protected. Every
// function opens the settings store itself; none is meant to run on two threads at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace usenet {

struct HostSlot {
    int slot = 0;        // 1-based
    std::u16string key;  // as stored (password protected, or clear in older data)
};

// The non-empty slots 1 to "HostCount", in slot order.
std::vector<HostSlot> ReadHostList();

// The slot that holds `key` (the same server key once both passwords are opened), or 0.
int FindHostKey(std::u16string_view key);

// Stores `key` (password protected) in slot "HostCount" + 1 unless a slot holds it already;
// returns that slot. An empty key is not stored (0). 0 with `error` set when the password
// cannot be protected; nothing is written then.
int RememberHostKey(std::u16string_view key, std::string* error);

// Removes the first slot that holds `key`; true when one did.
bool DeleteHostKey(std::u16string_view key);

}  // namespace usenet
