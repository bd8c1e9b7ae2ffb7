// The companion's kill and watch rules: added, listed and removed from the command line, a bad
// rule refused with its reason, and the rules carried from one device to another by export
// --rules and import --rules.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tools/tests/companion_harness.h"

namespace companion {
namespace {

using testing::CompanionDevice;
using testing::Lines;

TEST(CompanionRules, AddListRemoveAndCarryToAnotherDevice) {
    CompanionDevice device;
    device.Ok({"rules", "add", "hide", "From", "contains", "Вася Пупкин"});
    device.Ok({"rules", "add", "watch", "Message-ID", "is", "<start@x>", "--thread", "--expires",
               "2030-06-01", "--groups", "comp.lang.*"});
    device.Ok({"rules", "add", "highlight", "subject", "regex", "^\\[ANN\\]"});
    EXPECT_EQ(Lines(device.Ok({"rules", "--tsv"})),
              (std::vector<std::string>{
                  "1\thide\tFrom\tcontains\tarticle\tnever\t*\tВася Пупкин\tin force",
                  "2\twatch\tMessage-ID\tis\tthread\t2030-06-01\tcomp.lang.*\t<start@x>\tin force",
                  "3\thighlight\tSubject\tregex\tarticle\tnever\t*\t^\\[ANN\\]\tin force"}));
    EXPECT_EQ(
        Lines(device.Ok({"rules"}))[1],
        "2. watch Message-ID is \"<start@x>\" in comp.lang.*, whole thread, until 2030-06-01");

    // Refused, with the reason, and nothing kept.
    struct Refused {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Refused refused[] = {
        {{"rules", "add", "hide", "Subject", "regex", "(a|b"},
         1,
         "pelorinctl: rules add: The regular expression is not valid: missing ): (a|b.\n"},
        {{"rules", "add", "kill", "From", "is", "x"},
         2,
         "pelorinctl: rules add: the action is hide, read, highlight or watch\nTry 'pelorinctl "
         "--help'.\n"},
        {{"rules", "add", "hide", "From", "is", std::string(300, 'a')},
         1,
         "pelorinctl: rules add: The pattern is longer than 256 characters.\n"},
        {{"rules", "add", "hide", "From", "is", "x", "--expires", "2030-02-30"},
         2,
         "pelorinctl: rules add: --expires takes a date YYYY-MM-DD or 'never'\nTry 'pelorinctl "
         "--help'.\n"},
        {{"rules", "remove", "4"}, 1, "pelorinctl: rules remove: there is no rule 4\n"},
    };
    for (const Refused& r : refused) {
        const testing::RunResult result = device.Run(r.args);
        EXPECT_EQ(result.status, r.status) << r.args[4];
        EXPECT_EQ(result.err, r.message);
    }
    EXPECT_EQ(Lines(device.Ok({"rules", "--tsv"})).size(), 3u);

    // Exported, and imported on another device (twice: the second import adds nothing).
    const std::string file = device.device().root() + "/rules.txt";
    device.Ok({"export", "--rules", file});
    CompanionDevice other;
    other.Ok({"rules", "add", "read", "Subject", "contains", "already here"});
    EXPECT_EQ(other.Run({"import", "--rules", file}).err,
              "pelorinctl: import: 3 rule(s) added, 0 already there\n");
    EXPECT_EQ(other.Run({"import", "--rules", file}).err,
              "pelorinctl: import: 0 rule(s) added, 3 already there\n");
    const std::vector<std::string> carried = Lines(other.Ok({"rules", "--tsv"}));
    ASSERT_EQ(carried.size(), 4u);
    EXPECT_EQ(carried[1], "2\thide\tFrom\tcontains\tarticle\tnever\t*\tВася Пупкин\tin force");

    // A file with one bad line adds nothing and names the line.
    {
        std::ofstream bad(file, std::ios::trunc);
        bad << "# "
               "rules\nhide\tFrom\tis\tarticle\tnever\t*\tok\nhide\tFrom\tregex\tarticle\tnever\t*"
               "\t[\n";
    }
    const testing::RunResult result = other.Run({"import", "--rules", file});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "pelorinctl: import: " + file +
                              ":3: The regular expression is not valid: missing ]: [.\n"
                              "pelorinctl: import: '" +
                              file + "' has lines that are no rules; no rule was added\n");
    EXPECT_EQ(Lines(other.Ok({"rules", "--tsv"})).size(), 4u);

    device.Ok({"rules", "remove", "1"});
    EXPECT_EQ(Lines(device.Ok({"rules", "--tsv"}))[0].substr(0, 8), "1\twatch\t");
}

}  // namespace
}  // namespace companion
