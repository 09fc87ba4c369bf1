#pragma once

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
};
