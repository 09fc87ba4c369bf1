#pragma once
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Commands travel by number: the frame offers each one to the view first,
// then handles what it owns itself. A command that nothing on the route
// handles is shown disabled.
struct CommandUi {
    bool enabled = true;
    bool checked = false;
};

// One target's commands in one place: a row names a command (or a run of
// consecutive ones), what carrying it out does, and what the menus show for
// it. A command without a row is not the target's.
class CommandTable {
public:
    using Run = std::function<void(int id)>;
    using State = std::function<bool(int id)>;
    struct Row {
        int first = 0;
        int last = 0;
        Run run;
        State checked; // empty: never checked
        State enabled; // empty: always enabled
    };

    // One command.
    static Row command(int id, std::function<void()> run, std::function<bool()> checked = {},
                       std::function<bool()> enabled = {})
    {
        Row row{id, id, [run = std::move(run)](int) { run(); }, {}, {}};
        if (checked)
            row.checked = [checked = std::move(checked)](int) { return checked(); };
        if (enabled)
            row.enabled = [enabled = std::move(enabled)](int) { return enabled(); };
        return row;
    }
    // The commands first to last, each given its own number.
    static Row commands(int first, int last, Run run, State checked = {}, State enabled = {})
    {
        return Row{first, last, std::move(run), std::move(checked), std::move(enabled)};
    }

    CommandTable() = default;
    CommandTable(std::initializer_list<Row> rows)
    {
        for (const Row& row : rows)
            add(row);
    }

    // A command on two rows would be carried out by the first alone.
    void add(Row row)
    {
        for (const Row& other : rows_)
            if (row.first <= other.last && other.first <= row.last)
                throw std::logic_error("command " + std::to_string(std::max(row.first, other.first)) +
                                       " is on two rows");
        rows_.push_back(std::move(row));
    }

    const Row* find(int id) const
    {
        for (const Row& row : rows_)
            if (id >= row.first && id <= row.last)
                return &row;
        return nullptr;
    }
    bool handles(int id) const { return find(id) != nullptr; }
    // Carries the command out; false when it has no row.
    bool run(int id) const
    {
        const Row* row = find(id);
        if (!row)
            return false;
        if (row->run)
            row->run(id);
        return true;
    }
    // Sets what the row says of the command's check mark and enabling.
    void update(int id, CommandUi& ui) const
    {
        const Row* row = find(id);
        if (!row)
            return;
        if (row->checked)
            ui.checked = row->checked(id);
        if (row->enabled)
            ui.enabled = row->enabled(id);
    }

private:
    std::vector<Row> rows_;
};

// Something on the command route. By default it answers from its table;
// a target may answer otherwise by overriding.
class CommandTarget {
public:
    virtual ~CommandTarget() = default;
    // Whether a handler for the command exists on this target.
    virtual bool hasCommandHandler(int id) const { return commands_.handles(id); }
    // Carries the command out; returns false when this target does not handle it.
    virtual bool onCommand(int id) { return commands_.run(id); }
    // Update handler: sets the check mark (and enabling) of a handled command.
    virtual void onUpdateCommand(int id, CommandUi& ui) { commands_.update(id, ui); }

    // Whoever shows the commands (the frame) is told here when the enabling
    // or check mark of any of them may have changed; an empty function stops it.
    void setCommandStateListener(std::function<void()> listener) { listener_ = std::move(listener); }

protected:
    void setCommands(CommandTable commands) { commands_ = std::move(commands); }
    void commandStateChanged() const
    {
        if (listener_)
            listener_();
    }

private:
    CommandTable commands_;
    std::function<void()> listener_;
};
