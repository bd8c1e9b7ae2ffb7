/*
 * Calls that carry an owner number first pass Allowed() and change nothing while another nonzero
 * owner holds the display; Release and RequestStop take no number and act at once. Begin doesn't
 * take ownership and End doesn't give it up, so a background task runs Claim, Begin, its updates,
 * End and then Release.
 */
#include "shared/progress/progress.h"

namespace progress {

void Progress::Begin(int32_t owner) {
    if (!Allowed(owner))
        return;
    shown_.store(true);
    if (view_ != nullptr)
        view_->ShowBar(true);
    running_.store(true);
}

void Progress::SetRange(int32_t owner, int32_t low, int32_t high) {
    if (!Allowed(owner) || low == high)
        return;
    if (view_ != nullptr)
        view_->SetRange(low, high);
}

void Progress::SetPosition(int32_t owner, int32_t position) {
    if (!Allowed(owner))
        return;
    if (view_ != nullptr)
        view_->SetPosition(position);
}

void Progress::SetText(int32_t owner, std::u16string text) {
    if (!Allowed(owner))
        return;
    if (text.size() > kMaxTextLength)
        text.resize(kMaxTextLength);
    {
        // The lock covers only the copy, so the view is called without it and can read text() back
        // without deadlock.
        std::lock_guard<std::mutex> hold(textLock_);
        text_ = text;
    }
    if (view_ != nullptr)
        view_->SetText(text);
}

void Progress::SetIcon(int32_t owner, int32_t bitmap) {
    if (!Allowed(owner))
        return;
    if (view_ != nullptr)
        view_->SetIcon(bitmap);
}

bool Progress::Continues(int32_t owner) const {
    // With 7 holding the display, owner 0 gets true even after RequestStop: the stop is meant for
    // the holder.
    if (!Allowed(owner))
        return true;
    return running_.load();
}

void Progress::End(int32_t owner) {
    if (!Allowed(owner))
        return;
    running_.store(false);
    {
        std::lock_guard<std::mutex> hold(textLock_);
        text_.clear();
    }
    shown_.store(false);
    if (view_ != nullptr) {
        view_->SetText(std::u16string());
        view_->ShowBar(false);
    }
}

void Progress::Release() {
    owner_.store(kOwnerInterface);
    if (view_ != nullptr)
        view_->Released();
}

void Progress::RequestStop() {
    // Nothing is interrupted here; the task learns of the stop when it next polls Continues.
    running_.store(false);
    {
        std::lock_guard<std::mutex> hold(textLock_);
        text_ = kWaitingForTermination;
    }
    if (view_ != nullptr)
        view_->SetText(kWaitingForTermination);
}

std::u16string Progress::text() const {
    std::lock_guard<std::mutex> hold(textLock_);
    return text_;
}

}  // namespace progress
