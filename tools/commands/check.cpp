// check: verifies the files of every group (or one) and of the outbox.
#include <cstdio>

#include "reader/sync/outbox.h"
#include "shared/groupdb/group_list.h"
#include "shared/groupdb/maintenance.h"
#include "shared/settings/busy_markers.h"
#include "shared/settings/database_folder.h"
#include "shared/settings/settings_store.h"
#include "tools/commands/commands.h"
#include "tools/commands/file_check.h"

namespace companion {

// Succeeds only when everything asked for was looked at and no problem was found; a database in
// use by another program makes the result a failure too.
int RunCheck(const Arguments& args) {
    ParsedArguments parsed;
    std::string error;
    if (!ParseArguments(args, {}, &parsed, &error))
        return UsageError("check: " + error);
    if (parsed.positional.size() > 1)
        return UsageError("check: takes at most one group");
    std::vector<std::u16string> groups;
    if (!parsed.positional.empty()) {
        std::u16string base;
        if (!ResolveGroup(parsed.positional[0], &base, &error))
            return Fail(error);
        groups.push_back(base);
    } else {
        groups = groupdb::ListGroups();
    }
    transport::TransportTable table;
    LoadTransports(&table);

    int damaged = 0;
    // Counts databases, not problems: a group with three problems prints three lines and adds 1 to
    // `damaged`.
    const auto show = [&](const std::string& what, const Problems& problems) {
        if (problems.empty()) {
            std::printf("%s: ok\n", ForTerminal(what).c_str());
            return;
        }
        ++damaged;
        for (const std::string& problem : problems)
            std::printf("%s: %s\n", ForTerminal(what).c_str(), ForTerminal(problem).c_str());
    };
    int busy = 0;
    for (const std::u16string& base : groups) {
        const std::string name = "group " + Utf8(base);
        // Held while it is looked at, so that no other program changes it meanwhile.
        const groupdb::ExclusiveHold hold(base);
        // A group that is in use is passed over, not waited for, and the others are still checked.
        if (!hold.held()) {
            Note(name + " is in use by another program: not checked");
            ++busy;
            continue;
        }
        // Stays unknown when the header cannot be read or no transport matches its signature; the
        // files are checked all the same.
        Structured structured = Structured::kUnknown;
        groupdb::GroupHeader header;
        if (ReadGroupHeader(base, &header)) {
            if (const transport::TransportEntry* entry =
                    FindTransport(table, header.transportSignature())) {
                structured = entry->structured != 0 ? Structured::kYes : Structured::kNo;
            }
        }
        show(name, CheckGroupFiles(base, structured));
    }
    // The outbox belongs to no group, so it is checked only when no group was named.
    if (parsed.positional.empty()) {
        // Held while it is looked at, so that no other program changes it meanwhile.
        if (settings::AcquireMarker(settings::kOutboxBusy.name)) {
            // A pack that was committed but not finished is finished first, as opening does.
            outbox::FinishInterruptedPack(settings::DatabaseFolder());
            show("outbox", CheckOutboxFiles());
            // Released by hand, unlike the group hold, which is an object of the loop body: a
            // return added between taking the marker and this line would leave the outbox marked
            // busy.
            settings::ReleaseMarker(settings::kOutboxBusy.name);
        } else {
            Note("the outbox is in use by another program: not checked");
            ++busy;
        }
    }
    // Damage is reported ahead of busy databases. With one damaged and two busy the final message
    // tells of the damage alone; the busy ones have had their notes above.
    if (damaged > 0) {
        Finish(kExitOk);
        return Fail(std::to_string(damaged) + (damaged == 1 ? " database has" : " databases have") +
                    " problems (listed above)");
    }
    if (busy > 0)
        return Fail(std::to_string(busy) + " not checked: in use by another program");
    return Finish(kExitOk);
}

}  // namespace companion
