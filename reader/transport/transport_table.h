// The table of transports found at start-up and the selection among them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace transport {

struct TransportEntry {
    std::u16string title;     // GetTitle, at most kTitleLength - 1 characters
    std::u16string fileName;  // the library's file name, at most kFileNameLength - 1 characters
    int32_t signature = 0;
    int32_t structured = 0;
    int32_t postingEnabled = 0;
};

class TransportTable {
  public:
    static constexpr int kMaxEntries = 10;
    static constexpr size_t kTitleLength = 50;      // characters, terminating zero included
    static constexpr size_t kFileNameLength = 260;  // characters, terminating zero included
    // Signatures at or above this are never chosen by default.
    static constexpr int32_t kDefaultSignatureLimit = 32000;

    // Loads every "Transport*.DLL" of `folder` once (Create 0; GetTitle, GetSignature,
    // Structured, EnablePost; Drop), in name order, at most kMaxEntries, and selects the entry
    // whose signature equals `lastSelected` (the LastSelectedTransport setting; 0 = unset).
    void Build(int32_t lastSelected, const std::string& folder);

    int count() const { return static_cast<int>(entries_.size()); }
    const TransportEntry& at(int index) const { return entries_[static_cast<size_t>(index)]; }
    int selectedIndex() const { return selected_; }
    // The selected entry, or nullptr when the table is empty.
    const TransportEntry* selected() const;
    // The selected entry's title, or "Unknown" when the table is empty.
    std::u16string SelectedTitle() const;

    // Selection changes; each answers whether the selection is now a valid entry.
    bool SelectIndex(int index);
    void SelectNext();      // wraps past the last to 0
    void SelectPrevious();  // wraps before 0 to the last
    // Selects the entry with that signature; keeps the selection when none has it.
    bool SelectSignature(int32_t signature);

    // For tests and tools: fills the table directly, then selects as Build does.
    void Assign(std::vector<TransportEntry> entries, int32_t lastSelected);

  private:
    void ChooseDefault(int32_t lastSelected);

    std::vector<TransportEntry> entries_;
    int selected_ = 0;
};

}  // namespace transport
