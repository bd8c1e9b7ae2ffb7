#include "plugins/usenet/group_states.h"

#include <set>

#include "plugins/usenet/nntp_connection.h"
#include "plugins/usenet/nntp_protocol.h"
#include "plugins/usenet/server_key.h"
#include "shared/groupdb/group_list.h"
#include "shared/groupdb/records.h"
#include "shared/message/codepages.h"
#include "shared/transport_abi/transport_abi.h"

namespace usenet {

std::vector<std::u16string> SubscribedGroupsOf(std::u16string_view serverKey) {
    std::vector<std::u16string> names;
    for (const std::u16string& base : groupdb::ListGroups()) {
        groupdb::GroupHeader header;
        if (!groupdb::ReadGroupHeader(base, &header))
            continue;
        if (header.transportSignature() != transport::kSignatureNntp ||
            header.HasFlag(groupdb::kGroupPassive) || !SameServerKey(header.serverKey(), serverKey))
            continue;
        names.push_back(header.groupName());
    }
    return names;
}

GroupStates::Outcome GroupStates::Learn(NntpConnection* connection,
                                        const std::vector<std::u16string>& names,
                                        uint32_t codePage) {
    std::vector<const std::u16string*> asked;
    std::set<std::u16string_view> askedNames;
    for (const std::u16string& name : names) {
        if (IsValidGroupName(name) && askedNames.insert(name).second)
            asked.push_back(&name);
    }
    size_t sent = 0;
    std::string commands;
    for (size_t read = 0; read < asked.size(); ++read) {
        // Top the window up once half of it has been answered: one write per half window.
        if (sent < asked.size() && sent - read <= kWindow / 2) {
            commands.clear();
            for (; sent < asked.size() && sent - read < kWindow; ++sent)
                commands += message::FromWide(u"GROUP " + *asked[sent] + u"\r\n", codePage);
            if (!connection->SendBytes(commands))
                return Outcome::kFailed;
        }
        std::u16string line;
        if (connection->ReadLine(&line) != ReadStatus::kOk)
            return Outcome::kFailed;
        GroupReply reply;
        if (!ParseGroupReply(line, &reply) || reply.name.empty())
            continue;
        if (reply.name == *asked[read]) {
            lines_[reply.name] = line;
            continue;
        }
        if (askedNames.count(reply.name) != 0) {
            // The answer of another command of this step: every answer from here on may be
            // shifted as well.
            connection->Close();
            return Outcome::kOutOfStep;
        }
    }
    return Outcome::kInStep;
}

const std::u16string* GroupStates::Find(std::u16string_view name) const {
    const auto found = lines_.find(name);
    return found != lines_.end() ? &found->second : nullptr;
}

void GroupStates::Forget(std::u16string_view name) {
    const auto found = lines_.find(name);
    if (found != lines_.end())
        lines_.erase(found);
}

}  // namespace usenet
