#pragma once
#include <functional>
#include <utility>

// Commands travel by number: the frame offers each one to the view first,
// then handles what it owns itself. A command that nothing on the route
// handles is shown disabled.
struct CommandUi {
    bool enabled = true;
    bool checked = false;
};

class CommandTarget {
public:
    virtual ~CommandTarget() = default;
    // Whether a handler for the command exists on this target.
    virtual bool hasCommandHandler(int id) const = 0;
    // Carries the command out; returns false when this target does not handle it.
    virtual bool onCommand(int id) = 0;
    // Update handler: sets the check mark (and enabling) of a handled command.
    virtual void onUpdateCommand(int id, CommandUi& ui) {}

    // Whoever shows the commands (the frame) is told here when the enabling
    // or check mark of any of them may have changed; an empty function stops it.
    void setCommandStateListener(std::function<void()> listener) { listener_ = std::move(listener); }

protected:
    void commandStateChanged() const
    {
        if (listener_)
            listener_();
    }

private:
    std::function<void()> listener_;
};
