/*
 * Lets the group database talk to a plug-in through its own session interface. The factory makes
 * one session per request; the session owns the library, so its life spans Create to Drop, and
 * each call in between goes straight to an entry point. Only the results that differ in form are
 * converted: flags to bool, the time record and the error text.
 */
#include "reader/transport/transport_session_adapter.h"

namespace transport {
namespace {

// Loading happens in the constructor, which cannot report failure, so loaded() must be checked
// before any other call. The char pointers are handed on as the plug-in returned them, without a
// copy.
class LibrarySession : public groupdb::TransportSession {
  public:
    LibrarySession(const std::u16string& fileName, int32_t codePage, const std::string& folder)
        : library_(fileName, codePage, folder) {}

    bool loaded() const { return library_.loaded(); }

    bool Connect(const std::u16string& serverKey) override {
        return api().Connect(serverKey.c_str()) != 0;
    }
    bool Select(const std::u16string& groupName) override {
        return api().Select(groupName.c_str()) != 0;
    }
    const char* LoadArticle(const std::string& messageId, int32_t sizeLimit) override {
        return api().LoadArticle(messageId.c_str(), sizeLimit, 0);
    }
    int32_t Incomplete() override { return api().Incomplete(); }
    const char* GetBuffer() override { return api().GetBuffer(); }
    const char* GetFrom() override { return api().GetFrom(); }
    const char* GetSubject() override { return api().GetSubject(); }
    const char* GetHtml() override { return api().GetHtml(); }
    int32_t GetList() override { return api().GetList(); }
    const char* GetMessageID() override { return api().GetMessageID(); }
    const char* GetReferences() override { return api().GetReferences(); }
    int32_t GetCodepage() override { return api().GetCodepage(); }
    message::DateTime GetTime() override { return ToDateTime(api().GetTime()); }
    std::u16string GetError() override { return TransportErrorText(library_); }

  private:
    const EntryPoints& api() const { return library_.api(); }

    TransportLibrary library_;
};

}  // namespace

// A plain copy field by field; values out of range pass through unchanged.
message::DateTime ToDateTime(const TransportDateTime& time) {
    message::DateTime out;
    out.year = time.year;
    out.month = time.month;
    out.dayOfWeek = time.dayOfWeek;
    out.day = time.day;
    out.hour = time.hour;
    out.minute = time.minute;
    out.second = time.second;
    out.millisecond = time.millisecond;
    return out;
}

// A session that did not load is destroyed here and never reaches the caller, because its entry
// points are unset and calling them would crash.
std::unique_ptr<groupdb::TransportSession> LibraryTransportFactory::Make(int32_t codePage) {
    auto session = std::make_unique<LibrarySession>(fileName_, codePage, folder_);
    if (!session->loaded())
        return nullptr;
    return session;
}

}  // namespace transport
