#pragma once
#include "base/host.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// A receiver host for tests: remembers status lines, view modes and message
// boxes. Thread-safe; a box can be made to wait (like a modal box) through
// onMessageBox.
class RecordingHost : public ReceiverHost {
public:
    struct Box {
        std::string text, caption;
        MessageIcon icon;
    };

    RecordingHost() : previous_(setReceiverHost(this)) {}
    ~RecordingHost() override { setReceiverHost(previous_); }

    void setStatusLine(int index, const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (index >= 0 && index < kRadioStatusLineCount)
            lines_[index] = text;
    }
    void setViewMode(int mode) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        viewModes_.push_back(mode);
    }
    void messageBox(const std::string& text, const std::string& caption, MessageIcon icon) override
    {
        std::function<void(const Box&)> hook;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            boxes_.push_back({text, caption, icon});
            hook = onMessageBox;
        }
        changed_.notify_all();
        if (hook)
            hook(Box{text, caption, icon});
    }

    void receiverEnded(ReceiverEnd end) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ends_.push_back(end);
    }

    std::vector<ReceiverEnd> ends() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return ends_;
    }
    std::string line(int i) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_[i];
    }
    std::vector<int> viewModes() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return viewModes_;
    }
    std::vector<Box> boxes() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return boxes_;
    }
    // Waits until at least n boxes were shown (or the timeout passes).
    bool waitForBoxes(size_t n, int timeoutMs = 10000)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return boxes_.size() >= n; });
    }

    // Set before the threads start; called outside the host's lock.
    std::function<void(const Box&)> onMessageBox;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string lines_[kRadioStatusLineCount];
    std::vector<int> viewModes_;
    std::vector<Box> boxes_;
    std::vector<ReceiverEnd> ends_;
    ReceiverHost* previous_;
};
