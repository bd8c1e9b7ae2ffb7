/*
 * Builds the HTML of the reader's own pages from string resources and classifies the link targets
 * reported from them. AboutPageHtml and BannerHtml pass each value through EscapeHtml and then
 * fill the resource's placeholders with Format; the start, awards and thanks pages are resource
 * text used unchanged. ClassifyPageLink is the way back: it maps a target to one of the page links
 * or treats it as external.
 */
#include "reader/shell/pages.h"

#include "reader/shell/resources.h"

namespace shell {

namespace {

// Replaces the "%s" placeholders of `format` in order; a placeholder without a value stays
// empty, "%%" is one "%".
std::u16string Format(std::u16string_view format, std::initializer_list<std::u16string_view> args) {
    // Inserted values are not scanned again, so a %s inside a user name stays plain text. With the
    // value Ann, "100%% %s" becomes "100% Ann"; a % before another character, or at the end, is
    // copied as it is.
    std::u16string out;
    auto next = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == u'%' && i + 1 < format.size()) {
            if (format[i + 1] == u's') {
                if (next != args.end())
                    out += *next++;
                ++i;
                continue;
            }
            if (format[i + 1] == u'%') {
                out += u'%';
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

std::u16string Joined(std::initializer_list<int32_t> ids) {
    std::u16string text;
    for (int32_t id : ids)
        text += StringResource(id);
    return text;
}

}  // namespace

std::u16string EscapeHtml(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    // One pass over the input keeps the & of an inserted entity from being escaped again.
    for (char16_t c : text) {
        switch (c) {
            case u'&':
                out += u"&amp;";
                break;
            case u'<':
                out += u"&lt;";
                break;
            case u'>':
                out += u"&gt;";
                break;
            case u'"':
                out += u"&quot;";
                break;
            case u'\'':
                out += u"&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::u16string VersionText() {
    return std::u16string(StringResource(str::kVersion)) + u" (Build " +
           std::u16string(StringResource(str::kBuild)) + u")";
}

std::u16string StartPageHtml() {
    return std::u16string(StringResource(str::kStartPage));
}

std::u16string AboutPageHtml(std::u16string_view userName) {
    // The parts are joined before formatting, so the values are matched to placeholders across all
    // three: version, credits, user name.
    const std::u16string format = Joined({str::kAbout1, str::kAbout1 + 1, str::kAbout1 + 2});
    return Format(format, {EscapeHtml(VersionText()), EscapeHtml(StringResource(str::kCredits)),
                           EscapeHtml(userName)});
}

std::u16string AwardsPageHtml() {
    return Joined({str::kAwards1, str::kAwards1 + 1, str::kAwards1 + 2});
}

std::u16string ThanksPageHtml() {
    return Joined({str::kThanks1, str::kThanks1 + 1, str::kThanks1 + 2, 65029});
}

std::u16string BannerHtml(std::u16string_view title, std::u16string_view transportTitle,
                          int scale) {
    const std::u16string_view format =
        StringResource(scale >= 2 ? str::kBannerLarge : str::kBannerSmall);
    return Format(format, {EscapeHtml(title),
                           EscapeHtml(transportTitle.empty() ? u"Unknown" : transportTitle)});
}

PageLink ClassifyPageLink(std::u16string_view target) {
    // The page host reports targets as they were written, possibly after the page's own
    // address; the part from the last "#" decides.
    const size_t hash = target.rfind(u'#');
    const std::u16string_view fragment =
        hash == std::u16string_view::npos ? std::u16string_view() : target.substr(hash);
    // A colon before the last # marks a full address, so page.htm#ok is local while x:page#ok is
    // external. Without a # the fragment is empty and the result is kExternal; the names below
    // must match exactly, letter case included.
    const bool local = hash == 0 || target.substr(0, hash).find(u':') == std::u16string_view::npos;
    if (local) {
        if (fragment == u"#ok")
            return PageLink::kOk;
        if (fragment == u"#awards")
            return PageLink::kAwards;
        if (fragment == u"#thanx")
            return PageLink::kThanks;
        if (fragment == u"#about")
            return PageLink::kAbout;
    }
    return PageLink::kExternal;
}

}  // namespace shell
