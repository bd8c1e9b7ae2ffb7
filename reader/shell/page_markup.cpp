#include "reader/shell/page_markup.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace shell {
namespace {

enum class TagKind { kOther, kTable, kTablePart, kNesting };

constexpr std::u16string_view kTableParts[] = {u"thead", u"tbody", u"tfoot",   u"tr",
                                               u"td",    u"th",    u"caption", u"colgroup"};
constexpr std::u16string_view kNestingElements[] = {
    u"div",     u"blockquote", u"ul",     u"ol",    u"dl",   u"dir",      u"menu",    u"center",
    u"span",    u"font",       u"b",      u"i",     u"u",    u"s",        u"strike",  u"em",
    u"strong",  u"big",        u"small",  u"sub",   u"sup",  u"a",        u"code",    u"tt",
    u"pre",     u"q",          u"cite",   u"h1",    u"h2",   u"h3",       u"h4",      u"h5",
    u"h6",      u"address",    u"nobr",   u"kbd",   u"samp", u"var",      u"dfn",     u"abbr",
    u"acronym", u"ins",        u"del",    u"label", u"form", u"fieldset", u"section", u"article",
    u"aside",   u"header",     u"footer", u"nav",   u"main", u"figure",   u"mark"};

TagKind KindOf(std::u16string_view name) {
    if (name == u"table")
        return TagKind::kTable;
    if (std::find(std::begin(kTableParts), std::end(kTableParts), name) != std::end(kTableParts))
        return TagKind::kTablePart;
    if (std::find(std::begin(kNestingElements), std::end(kNestingElements), name) !=
        std::end(kNestingElements))
        return TagKind::kNesting;
    return TagKind::kOther;
}

bool IsLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsNameCharacter(char16_t c) {
    return IsLetter(c) || (c >= u'0' && c <= u'9');
}

// End of the tag that starts at `from` (just past its ">"), skipping quoted attribute values;
// npos when the tag does not end.
size_t TagEnd(std::u16string_view page, size_t from) {
    char16_t quote = 0;
    for (size_t i = from; i < page.size(); ++i) {
        const char16_t c = page[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            return i + 1;
        }
    }
    return std::u16string_view::npos;
}

struct OpenElement {
    std::u16string name;
    TagKind kind;
    bool kept;
};

}  // namespace

std::u16string BoundPageNesting(std::u16string_view page) {
    std::u16string out;
    out.reserve(page.size());
    std::vector<OpenElement> open;
    std::vector<bool> tables;  // kept or not, for each open table, innermost last
    std::unordered_map<std::u16string, size_t> openByName;
    size_t nesting = 0;  // open elements of kNestingElements
    const auto pop = [&] {
        const OpenElement& top = open.back();
        --openByName[top.name];
        if (top.kind == TagKind::kTable)
            tables.pop_back();
        else
            --nesting;
        open.pop_back();
    };

    size_t i = 0;
    while (i < page.size()) {
        if (page[i] != u'<') {
            const size_t next = std::min(page.find(u'<', i), page.size());
            out.append(page.substr(i, next - i));
            i = next;
            continue;
        }
        if (page.substr(i, 4) == u"<!--") {
            const size_t close = page.find(u"-->", i + 4);
            const size_t end = close == std::u16string_view::npos ? page.size() : close + 3;
            out.append(page.substr(i, end - i));
            i = end;
            continue;
        }
        size_t j = i + 1;
        const bool closing = j < page.size() && page[j] == u'/';
        if (closing)
            ++j;
        if (j >= page.size() || !IsLetter(page[j])) {
            out.push_back(u'<');
            ++i;
            continue;
        }
        std::u16string name;
        for (; j < page.size() && IsNameCharacter(page[j]); ++j)
            name.push_back(page[j] <= u'Z' && page[j] >= u'A' ? page[j] + (u'a' - u'A') : page[j]);
        const size_t end = TagEnd(page, j);
        if (end == std::u16string_view::npos) {
            out.append(page.substr(i));
            break;
        }
        const std::u16string_view tag = page.substr(i, end - i);
        i = end;
        const TagKind kind = KindOf(name);
        bool keep = true;
        if (kind == TagKind::kTablePart) {
            keep = tables.empty() || tables.back();
        } else if (kind != TagKind::kOther && !closing) {
            const bool selfClosing = tag.size() >= 2 && tag[tag.size() - 2] == u'/';
            if (!selfClosing) {
                keep = kind == TagKind::kTable ? tables.size() < kMaxTableNesting
                                               : nesting < kMaxElementNesting;
                open.push_back({name, kind, keep});
                ++openByName[name];
                if (kind == TagKind::kTable)
                    tables.push_back(keep);
                else
                    ++nesting;
            }
        } else if (kind != TagKind::kOther) {
            const auto found = openByName.find(name);
            if (found != openByName.end() && found->second > 0) {
                // Closes the innermost element of the name and every one opened after it.
                while (open.back().name != name)
                    pop();
                keep = open.back().kept;
                pop();
            }
        }
        if (keep)
            out.append(tag);
    }
    return out;
}

}  // namespace shell
