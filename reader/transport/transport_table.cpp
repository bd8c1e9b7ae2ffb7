/*
 * Keeps the list of usable transports and one selected index into it. Build loads each plug-in
 * just long enough to copy its title, signature and flags, then ChooseDefault picks the starting
 * entry; Assign takes the same path with ready-made entries. The index stays within the list
 * whenever the list has entries, and the selection methods rely on that.
 */
#include "reader/transport/transport_table.h"

#include "reader/transport/transport_library.h"

namespace transport {

void TransportTable::Build(int32_t lastSelected, const std::string& folder) {
    entries_.clear();
    selected_ = 0;
    // The empty name keeps the constructor from loading anything; 0 is the code page each plug-in
    // gets in Create.
    TransportLibrary enumeration(u"", 0, folder);
    if (enumeration.FindFirst()) {
        // The count is tested first, so a full table stops the loop before another plug-in is
        // loaded.
        while (count() < kMaxEntries && enumeration.LoadNext()) {
            const EntryPoints& api = enumeration.api();
            TransportEntry entry;
            const char16_t* title = api.GetTitle();
            entry.title = title != nullptr ? title : u"";
            entry.title = entry.title.substr(0, kTitleLength - 1);
            entry.fileName = enumeration.fileName().substr(0, kFileNameLength - 1);
            entry.signature = api.GetSignature();
            entry.structured = api.Structured();
            entry.postingEnabled = api.EnablePost();
            entries_.push_back(std::move(entry));
        }
    }
    ChooseDefault(lastSelected);
}  // the enumeration object drops the last library found

void TransportTable::Assign(std::vector<TransportEntry> entries, int32_t lastSelected) {
    entries_ = std::move(entries);
    if (entries_.size() > kMaxEntries)
        entries_.resize(kMaxEntries);
    ChooseDefault(lastSelected);
}

// A remembered signature that no entry has leaves entry 0 selected; the search for the lowest
// signature runs only when lastSelected is 0. With signatures 500, 20 and 32000, lastSelected 0
// selects index 1, while lastSelected 7 selects index 0.
void TransportTable::ChooseDefault(int32_t lastSelected) {
    selected_ = 0;
    if (lastSelected != 0) {
        SelectSignature(lastSelected);
        return;
    }
    int best = -1;
    for (int i = 0; i < count(); ++i) {
        const int32_t signature = entries_[static_cast<size_t>(i)].signature;
        // The strict comparison keeps the earlier of two entries with equal signatures. If all are
        // at or above the limit, entry 0 stays selected.
        if (signature < kDefaultSignatureLimit &&
            (best < 0 || signature < entries_[static_cast<size_t>(best)].signature)) {
            best = i;
        }
    }
    if (best >= 0)
        selected_ = best;
}

const TransportEntry* TransportTable::selected() const {
    return entries_.empty() ? nullptr : &entries_[static_cast<size_t>(selected_)];
}

std::u16string TransportTable::SelectedTitle() const {
    const TransportEntry* entry = selected();
    return entry != nullptr ? entry->title : u"Unknown";
}

bool TransportTable::SelectIndex(int index) {
    if (index < 0 || index >= count())
        return false;
    selected_ = index;
    return true;
}

void TransportTable::SelectNext() {
    if (!entries_.empty())
        selected_ = (selected_ + 1) % count();
}

void TransportTable::SelectPrevious() {
    // Adding count() first keeps the left side from going negative: with 3 entries and index 0, (0
    // + 3 - 1) % 3 is 2.
    if (!entries_.empty())
        selected_ = (selected_ + count() - 1) % count();
}

// When two entries share a signature, the first one is taken.
bool TransportTable::SelectSignature(int32_t signature) {
    for (int i = 0; i < count(); ++i) {
        if (entries_[static_cast<size_t>(i)].signature == signature) {
            selected_ = i;
            return true;
        }
    }
    return false;
}

}  // namespace transport
