// The validators of a feed download (ETag, Last-Modified) as the feed transport keeps them per
// group, outside the group's files (settings::GroupState): those of the last download whose
// articles the group stored whole, with the feed URL and the database folder they belong to.
// The next download of the feed sends them back; an answer "not modified" then means that the
// group has every article of the feed already.
#pragma once

#include <string>
#include <string_view>

namespace feed {

struct Validators {
    std::string etag;
    std::string lastModified;

    bool empty() const { return etag.empty() && lastModified.empty(); }
    bool operator==(const Validators& other) const {
        return etag == other.etag && lastModified == other.lastModified;
    }
    bool operator!=(const Validators& other) const { return !(*this == other); }
};

// What the group `baseName` stored for `url` in the current database folder; empty when it
// stored nothing, or for another URL or folder, or a value that is no plain header value.
Validators StoredValidators(std::u16string_view baseName, std::u16string_view url);

// Records the validators of a download of `url` whose articles the group has all stored;
// empty validators (a server that sends none) remove what the group had.
void StoreValidators(std::u16string_view baseName, std::u16string_view url,
                     const Validators& validators);

// The validators to send with a download of `url`: those that every group which stored some
// for `url` agrees on; empty when none has any or they differ (one group read the feed later
// than another).
Validators ValidatorsForUrl(std::u16string_view url);

}  // namespace feed
