// The reader's handle on one transport plug-in: loads "Transport*.DLL" files from the reader's
// own folder, resolves the thirty entry points and creates the transport object.
//
// A library that does not load, or lacks any of the thirty names, is never called: Load fails
// and the entry points stay unset. Loaded modules stay mapped for the life of the process.
// One object per use; not thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/transport_abi/transport_abi.h"

namespace transport {

// Host folder of the running program (from /proc/self/exe), without trailing slash.
std::string ProgramFolder();

// The file name pattern of transport plug-ins in the program folder.
inline constexpr char16_t kTransportPattern[] = u"Transport*.DLL";

class TransportLibrary {
  public:
    // Remembers the file name (a bare name, found in `folder`) and the code page for Create;
    // loads at once when the name is not empty.
    TransportLibrary(std::u16string fileName, int32_t codePage,
                     std::string folder = ProgramFolder());
    ~TransportLibrary();  // Unload

    TransportLibrary(const TransportLibrary&) = delete;
    TransportLibrary& operator=(const TransportLibrary&) = delete;

    // Drops a loaded object first, loads the file, resolves all thirty names and calls Create
    // with the code page. False (nothing called) when the file does not load or lacks a name;
    // Error() then says why.
    bool Load();
    // Calls Drop when loaded and forgets the library.
    void Unload();

    bool loaded() const { return loaded_; }
    // The entry points; only to be called while loaded().
    const EntryPoints& api() const { return api_; }
    const std::u16string& fileName() const { return fileName_; }
    const std::string& Error() const { return error_; }

    // Enumeration: finds the files of the folder that match "Transport*.DLL" (ignoring case,
    // in name order). True when at least one matches.
    bool FindFirst();
    // Takes the next match that loads as this object's library (skipping files that do not
    // load or lack an entry point); false when no further match loads.
    bool LoadNext();

  private:
    std::u16string fileName_;
    int32_t codePage_;
    std::string folder_;
    bool loaded_ = false;
    EntryPoints api_{};
    std::string error_;
    std::vector<std::u16string> matches_;
    size_t nextMatch_ = 0;
};

// The text of the transport's last failure (GetError); empty when none is recorded or the
// library is not loaded.
std::u16string TransportErrorText(const TransportLibrary& library);

}  // namespace transport
