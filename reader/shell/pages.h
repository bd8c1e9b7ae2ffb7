// The HTML pages of the start screen and the banner: the start page, the About page and the
// credit pages reached from it, and the banner strip over the lists. Texts of the string
// table, filled in; text from settings or groups is escaped before it enters a page.
#pragma once

#include <string>
#include <string_view>

namespace shell {

std::u16string StartPageHtml();
// The About page with the user's name (LastUserName), escaped.
std::u16string AboutPageHtml(std::u16string_view userName);
std::u16string AwardsPageHtml();
std::u16string ThanksPageHtml();
// The banner over the group list and the thread list: the title over the transport's title
// ("Unknown" when empty). `scale` 2 uses the large template.
std::u16string BannerHtml(std::u16string_view title, std::u16string_view transportTitle, int scale);

// The version text of the About page: "3.3 (Build 3.3.0.11)".
std::u16string VersionText();

// "&", "<", ">", "\"" and "'" as character references.
std::u16string EscapeHtml(std::u16string_view text);

// What a tapped link on the start and About pages does.
enum class PageLink {
    kOk,        // "#ok": back to the screen shown before
    kAwards,    // "#awards"
    kThanks,    // "#thanx"
    kAbout,     // "#about"
    kExternal,  // anything else: opened outside, after the user has seen the address
};
PageLink ClassifyPageLink(std::u16string_view target);

}  // namespace shell
