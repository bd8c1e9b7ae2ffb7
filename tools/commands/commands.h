// The commands of the headless companion; each takes the arguments after its name and answers
// the exit status.
#pragma once

#include <string>
#include <string_view>

#include "tools/commands/companion.h"

namespace companion {

int RunSubscribe(const Arguments& args);
int RunGroups(const Arguments& args);
int RunWhere(const Arguments& args);
int RunSync(const Arguments& args);
int RunSend(const Arguments& args);
int RunPack(const Arguments& args);
int RunPost(const Arguments& args);
int RunOutbox(const Arguments& args);
int RunArticles(const Arguments& args);
int RunShow(const Arguments& args);
int RunExport(const Arguments& args);
int RunImport(const Arguments& args);
// export --opml FILE: every feed subscription as an OPML 2.0 file.
int RunExportOpml(const std::string& path);
// rules [list [--tsv]] | add ACTION HEADER MATCH PATTERN [options] | remove N
int RunRules(const Arguments& args);
// export --rules FILE / import --rules FILE: the kill and watch rules as a text file.
int RunExportRules(const std::string& path);
int RunImportRules(const std::string& path);
int RunGet(const Arguments& args);
int RunSet(const Arguments& args);
int RunCheck(const Arguments& args);
int RunSearch(const Arguments& args);
int RunIndex(const Arguments& args);
// After a run that stored, deleted, expired or packed articles: the search index is brought up
// to date (every group, or only that one) by a companion of its own started in the background
// ("index"), so that the run ends without waiting for it, unless the NoSearchIndex setting says
// not to.
void KeepSearchIndexCurrent(std::u16string_view only = {});

}  // namespace companion
