// The group database's view of a transport (groupdb::TransportSession) over a loaded plug-in:
// each session is one TransportLibrary, so making one loads the library and calls Create with
// the code page, and destroying it calls Drop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "reader/transport/transport_library.h"
#include "shared/groupdb/transport_session.h"

namespace transport {

// Makes sessions of one transport library (the selected transport's file name, found in
// `folder`). Not thread-safe; sessions must not outlive the process's use of the library.
// The plug-in's date-time record as the message model's.
message::DateTime ToDateTime(const TransportDateTime& time);

class LibraryTransportFactory : public groupdb::TransportFactory {
  public:
    explicit LibraryTransportFactory(std::u16string fileName, std::string folder = ProgramFolder())
        : fileName_(std::move(fileName)), folder_(std::move(folder)) {}

    // Null when the library does not load or lacks an entry point.
    std::unique_ptr<groupdb::TransportSession> Make(int32_t codePage) override;

  private:
    std::u16string fileName_;
    std::string folder_;
};

}  // namespace transport
