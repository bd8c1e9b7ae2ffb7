// What the entry points of every transport plug-in share: the library-wide slot of the one
// transport object with Create and Drop over it, the entry points that only state what the
// transport is, and the date-time record.
//
// A plug-in keeps its object in a PluginSlot and writes, at namespace scope:
//
//   PELORIN_TRANSPORT_CREATE_DROP(gTransport, NewTransport)
//   PELORIN_TRANSPORT_IDENTITY(u"NNTP", transport::kSignatureNntp, 0, 1)
//
// and defines the remaining entry points itself.
#pragma once

#include <cstdint>
#include <memory>

#include "shared/transport_abi/transport_abi.h"

namespace transport {

// The one transport object of a plug-in library. Calls never overlap (transport_abi.h), so the
// slot needs no lock.
template <typename Transport>
class PluginSlot {
  public:
    // Destroys the current object first (a connected transport closes its connection), and only
    // then calls `make`, which returns the new object as a std::unique_ptr.
    template <typename Make>
    void Replace(Make make) {
        object_.reset();
        object_ = make();
    }
    void Reset() { object_.reset(); }

    Transport* get() const { return object_.get(); }
    Transport* operator->() const { return object_.get(); }
    explicit operator bool() const { return object_ != nullptr; }

  private:
    std::unique_ptr<Transport> object_;
};

// The date-time record of a time with the fields of TransportDateTime (a message::DateTime).
template <typename Time>
TransportDateTime ToTransportDateTime(const Time& t) {
    return TransportDateTime{t.year, t.month,  t.dayOfWeek, t.day,
                             t.hour, t.minute, t.second,    t.millisecond};
}

}  // namespace transport

// Create and Drop over the PluginSlot `slot`: Create destroys the current object, then makes the
// new one with `newTransport(codePage)` (a function returning a std::unique_ptr); Drop destroys
// it.
#define PELORIN_TRANSPORT_CREATE_DROP(slot, newTransport)            \
    PELORIN_TRANSPORT_EXPORT void Create(int32_t codePage) {         \
        slot.Replace([codePage] { return newTransport(codePage); }); \
    }                                                                \
    PELORIN_TRANSPORT_EXPORT void Drop() {                           \
        slot.Reset();                                                \
    }

// GetTitle, GetSignature, Structured and EnablePost, which answer the same for every object:
// `title` is a wide string literal, the others are int32_t values (`structured` and
// `enablePost` 0 or 1).
#define PELORIN_TRANSPORT_IDENTITY(title, signature, structured, enablePost) \
    PELORIN_TRANSPORT_EXPORT const char16_t* GetTitle() {                    \
        return title;                                                        \
    }                                                                        \
    PELORIN_TRANSPORT_EXPORT int32_t GetSignature() {                        \
        return signature;                                                    \
    }                                                                        \
    PELORIN_TRANSPORT_EXPORT int32_t Structured() {                          \
        return structured;                                                   \
    }                                                                        \
    PELORIN_TRANSPORT_EXPORT int32_t EnablePost() {                          \
        return enablePost;                                                   \
    }
