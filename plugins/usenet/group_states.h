// The state of every subscribed group of one server, learned in one step: "GROUP name" for
// each, sent ahead in a window while the answers are read in turn. On a link with a 100 ms
// round trip, 200 groups asked one at a time cost 20 s of waiting; asked this way, one round
// trip. The transport answers Select from what was learned, so a group without news costs
// nothing more on the wire, and asks the server again (GROUP) only for a group it fetches from.
//
//     GroupStates states;
//     states.Learn(&connection, SubscribedGroupsOf(serverKey), codePage);
//     if (const std::u16string* line = states.Find(u"de.test")) ... // "211 5 1 5 de.test"
//
// An answer is kept only when it is "211" and names exactly the group asked for in its place,
// so that no answer is ever taken for another group's, however a server shifts, drops, adds
// or garbles answers. An answer that names another group asked for in the same step shows the
// server out of step: nothing after it is believed. Every other answer ("411", garbage, a
// "211" without a name) is simply not kept: that group is then asked alone, as ever.
//
// Not thread-safe; the transport that owns it serializes its calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace usenet {

class NntpConnection;

// The names of the groups of the database folder that are synchronized from the server of
// `serverKey`: NNTP groups whose header holds this key (SameServerKey) and that are not
// passive (an all-groups run skips those), in the folder's order. Reads each group's header
// only; takes no busy marker.
std::vector<std::u16string> SubscribedGroupsOf(std::u16string_view serverKey);

class GroupStates {
  public:
    // GROUP commands sent ahead of the answer being read: their answers (about 40 bytes each)
    // fit the socket buffers, so neither side waits for the other to read.
    static constexpr size_t kWindow = 256;

    enum class Outcome {
        kInStep,     // every answer was read
        kOutOfStep,  // an answer named another group of the step: the connection was closed
        kFailed,     // the connection failed, closed or fell silent before every answer came
    };

    // Asks the server about `names` over a logged-in connection with nothing due on it; the
    // commands are converted with `codePage`, as NntpConnection::SendCommand does. Names that
    // may not go into a command (IsValidGroupName) are not asked. The answers kept before a
    // failure stay kept.
    Outcome Learn(NntpConnection* connection, const std::vector<std::u16string>& names,
                  uint32_t codePage);

    // The answer line kept for `name` ("211 count first last name"), or null.
    const std::u16string* Find(std::u16string_view name) const;
    void Forget(std::u16string_view name);
    void Clear() { lines_.clear(); }
    size_t size() const { return lines_.size(); }

  private:
    std::map<std::u16string, std::u16string, std::less<>> lines_;
};

}  // namespace usenet
