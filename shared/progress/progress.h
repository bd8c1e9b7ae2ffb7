// The shared progress display of long tasks: an owner number keeps a user-interface load from
// disturbing a background task (synchronization, packing, sending) and the other way round, and
// a running flag lets the user ask the running task to stop.
//
// The model holds no widgets: what the user sees is a ProgressView (the bar of the main frame;
// nothing in headless use). Operations come from the user-interface thread and from one worker
// thread. The flags are atomics; the status text, which both threads write, is guarded by a small
// lock so that a text written by one thread is never read half-made by the other. The view must
// accept calls from either thread (the Qt bar queues them to the user-interface thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace progress {

// Owner numbers.
constexpr int32_t kOwnerInterface = 0;   // loads of the group list and the thread tree
constexpr int32_t kOwnerBackground = 7;  // synchronization, pack-only runs, sending

// Task icons (bitmap resources), named by what synchronization shows with them. kIconConnect is
// also the default icon and the one shown while the group list loads.
constexpr int32_t kIconConnect = 133;  // connecting to a group's source
constexpr int32_t kIconFetch = 165;    // fetching articles
constexpr int32_t kIconPosting = 166;  // posting the outbox
constexpr int32_t kIconPack = 187;     // packing

// Longest status text, in characters; longer texts are cut there.
constexpr size_t kMaxTextLength = 255;

// Shown when the user has asked the running task to stop.
inline constexpr char16_t kWaitingForTermination[] = u"Waiting for termination...";

// What shows the progress; every call may come from either thread.
class ProgressView {
  public:
    virtual ~ProgressView() = default;
    virtual void ShowBar(bool shown) = 0;  // also lays out the client area
    virtual void SetRange(int32_t low, int32_t high) = 0;
    virtual void SetPosition(int32_t position) = 0;
    virtual void SetText(const std::u16string& text) = 0;  // repaints at once
    virtual void SetIcon(int32_t bitmap) = 0;
    // The owner became 0: the group list reloads, the outgoing view refreshes.
    virtual void Released() {}
};

class Progress {
  public:
    // `view` may be null (headless); it is borrowed and must outlive the model.
    explicit Progress(ProgressView* view = nullptr) : view_(view) {}
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Begin(int32_t owner);
    void SetRange(int32_t owner, int32_t low, int32_t high);  // only when low differs from high
    void SetPosition(int32_t owner, int32_t position);
    void SetText(int32_t owner, std::u16string text);  // cut to kMaxTextLength
    void SetIcon(int32_t owner, int32_t bitmap);
    // 1 when another owner holds the display (a load under a synchronization goes on);
    // otherwise whether the task may continue.
    bool Continues(int32_t owner) const;
    void End(int32_t owner);

    void Claim(int32_t owner) { owner_.store(owner); }
    int32_t OwnerOf() const { return owner_.load(); }
    void Release();
    // The user answered Yes to the stop question.
    void RequestStop();

    bool running() const { return running_.load(); }
    bool shown() const { return shown_.load(); }
    std::u16string text() const;  // a copy of the status text

  private:
    bool Allowed(int32_t owner) const {
        const int32_t holder = owner_.load();
        return holder == kOwnerInterface || holder == owner;
    }

    ProgressView* view_;
    std::atomic<int32_t> owner_{kOwnerInterface};
    std::atomic<bool> running_{false};
    std::atomic<bool> shown_{false};
    mutable std::mutex textLock_;
    std::u16string text_;
};

}  // namespace progress
