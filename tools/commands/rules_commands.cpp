// rules: the kill and watch rules of the settings store, listed, added and removed; and their
// export and import as a text file (export --rules, import --rules).
#include <cstdio>
#include <fstream>

#include "shared/rules/rules.h"
#include "tools/commands/commands.h"

namespace companion {
namespace {

// A rules file holds a few hundred short lines: anything larger is not one.
constexpr size_t kMaxRulesFileBytes = size_t{1} << 20;
constexpr char kRulesFileHeading[] =
    "# Pelorin kill and watch rules: action, header, match, "
    "scope, expiry, groups, pattern (tab-separated, UTF-8)\n";

bool ReadRulesFile(const std::string& path, std::string* bytes, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read '" + path + "'";
        return false;
    }
    bytes->clear();
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes->append(buffer, static_cast<size_t>(in.gcount()));
        if (bytes->size() > kMaxRulesFileBytes) {
            *error = "'" + path + "' is larger than 1 MiB: no rules file";
            return false;
        }
    }
    if (in.bad()) {
        *error = "cannot read '" + path + "'";
        return false;
    }
    return true;
}

int List(const Arguments& args) {
    ParsedArguments parsed;
    std::string error;
    if (!ParseArguments(args, {{"--tsv", false}}, &parsed, &error))
        return UsageError("rules: " + error);
    if (!parsed.positional.empty())
        return UsageError("rules list: takes no arguments but --tsv");
    std::vector<std::u16string> skipped;
    const std::vector<rules::Rule> list = rules::LoadRules(&skipped);
    const int32_t today = rules::Today();
    for (const std::u16string& value : skipped)
        Note("rules: passed over " + Utf8(value));
    for (size_t i = 0; i < list.size(); ++i) {
        const rules::Rule& rule = list[i];
        const bool expired = rule.expires != 0 && rule.expires < today;
        if (parsed.Has("--tsv")) {
            std::printf("%zu\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", i + 1,
                        Utf8(rules::ActionName(rule.action)).c_str(),
                        Utf8(rules::HeaderName(rule.header)).c_str(),
                        Utf8(rules::MatchName(rule.match)).c_str(),
                        Utf8(rules::ScopeName(rule.scope)).c_str(),
                        Utf8(rules::FormatExpiry(rule.expires)).c_str(),
                        TsvField(Utf8(rule.groups)).c_str(), TsvField(Utf8(rule.pattern)).c_str(),
                        expired ? "expired" : "in force");
            continue;
        }
        std::printf("%zu. %s %s %s \"%s\" in %s, %s%s%s\n", i + 1,
                    Utf8(rules::ActionName(rule.action)).c_str(),
                    Utf8(rules::HeaderName(rule.header)).c_str(),
                    Utf8(rules::MatchName(rule.match)).c_str(),
                    ForTerminal(Utf8(rule.pattern)).c_str(), ForTerminal(Utf8(rule.groups)).c_str(),
                    rule.scope == rules::Scope::kThread ? "whole thread, " : "",
                    rule.expires == 0
                        ? "no expiry"
                        : ("until " + Utf8(rules::FormatExpiry(rule.expires))).c_str(),
                    expired ? " (expired)" : "");
    }
    if (list.empty() && !parsed.Has("--tsv"))
        Note("no rules");
    return Finish(kExitOk);
}

int Add(const Arguments& args) {
    ParsedArguments parsed;
    std::string error;
    if (!ParseArguments(args, {{"--groups", true}, {"--expires", true}, {"--thread", false}},
                        &parsed, &error)) {
        return UsageError("rules add: " + error);
    }
    if (parsed.positional.size() != 4)
        return UsageError("rules add: needs ACTION HEADER MATCH PATTERN");
    std::u16string texts[4];
    for (size_t i = 0; i < 4; ++i) {
        if (!DecodeUtf8(parsed.positional[i], &texts[i]))
            return Fail("rules add: '" + ForTerminal(parsed.positional[i]) + "' is not UTF-8");
    }
    rules::Rule rule;
    if (!rules::ParseActionName(texts[0], &rule.action))
        return UsageError("rules add: the action is hide, read, highlight or watch");
    if (!rules::ParseHeaderName(texts[1], &rule.header))
        return UsageError("rules add: the header is From, Subject, Message-ID or References");
    if (!rules::ParseMatchName(texts[2], &rule.match))
        return UsageError("rules add: the match is contains, is or regex");
    rule.pattern = texts[3];
    rule.scope = parsed.Has("--thread") ? rules::Scope::kThread : rules::Scope::kArticle;
    if (parsed.Has("--groups") && !DecodeUtf8(parsed.Value("--groups"), &rule.groups))
        return Fail("rules add: the group pattern is not UTF-8");
    if (parsed.Has("--expires")) {
        std::u16string expiry;
        if (!DecodeUtf8(parsed.Value("--expires"), &expiry) ||
            !rules::ParseExpiry(expiry, &rule.expires))
            return UsageError("rules add: --expires takes a date YYYY-MM-DD or 'never'");
    }
    std::u16string problem;
    if (!rules::AddRule(rule, &problem))
        return Fail("rules add: " + Utf8(problem));
    return Finish(kExitOk);
}

int Remove(const Arguments& args) {
    int64_t number = 0;
    if (args.size() != 1 ||
        !ParseNumber(args[0], 1, static_cast<int64_t>(rules::kMaxRules), &number))
        return UsageError("rules remove: needs the number of a rule (as 'rules' lists them)");
    if (!rules::RemoveRule(static_cast<size_t>(number - 1)))
        return Fail("rules remove: there is no rule " + std::to_string(number));
    return Finish(kExitOk);
}

}  // namespace

int RunRules(const Arguments& args) {
    if (args.empty())
        return List(args);
    const Arguments rest(args.begin() + 1, args.end());
    if (args[0] == "list")
        return List(rest);
    if (args[0] == "add")
        return Add(rest);
    if (args[0] == "remove")
        return Remove(rest);
    if (args[0].rfind("--", 0) == 0)
        return List(args);
    return UsageError("rules: '" + ForTerminal(args[0]) + "' is none of list, add, remove");
}

int RunExportRules(const std::string& path) {
    std::string document = kRulesFileHeading;
    for (const rules::Rule& rule : rules::LoadRules())
        document += Utf8(rules::FormatRule(rule)) + "\n";
    std::string error;
    if (!WriteFileWhole(path, document, &error))
        return Fail("export: " + error);
    return Finish(kExitOk);
}

int RunImportRules(const std::string& path) {
    std::string bytes, error;
    if (!ReadRulesFile(path, &bytes, &error))
        return Fail("import: " + error);
    // Every line is checked before anything is added: a file with a bad line adds nothing.
    std::vector<rules::Rule> list = rules::LoadRules();
    size_t added = 0, known = 0;
    bool bad = false;
    size_t lineNumber = 0;
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::u16string text, reason;
        rules::Rule rule;
        if (!DecodeUtf8(line, &text)) {
            Note("import: " + path + ":" + std::to_string(lineNumber) + ": not UTF-8");
            bad = true;
            continue;
        }
        if (!rules::ParseRule(text, &rule, &reason)) {
            Note("import: " + path + ":" + std::to_string(lineNumber) + ": " + Utf8(reason));
            bad = true;
            continue;
        }
        bool present = false;
        for (const rules::Rule& kept : list)
            present = present || kept == rule;
        if (present) {
            ++known;
            continue;
        }
        list.push_back(rule);
        ++added;
    }
    if (bad)
        return Fail("import: '" + path + "' has lines that are no rules; no rule was added");
    std::u16string problem;
    if (added > 0 && !rules::SaveRules(list, &problem))
        return Fail("import: " + Utf8(problem));
    Note("import: " + std::to_string(added) + " rule(s) added, " + std::to_string(known) +
         " already there");
    return Finish(kExitOk);
}

}  // namespace companion
