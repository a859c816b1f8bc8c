#pragma once

namespace bench {

/// While it lives, the measuring thread runs on the highest of a row's processors, and every thread started meanwhile,
/// whether by the library or by the baseline, and every thread that those start, on the others (on the same one when
/// there is only one). So each side's threads are placed by the same rule, and a thread that wakes the measuring one
/// always crosses to another processor. Processes keep the processors of the thread that started them.
class placement {
public:
    /// Takes the last `processors` of those that the program could use when it started, or pins nothing for 0. Every
    /// program of a run starts with the same processors, so all choose the same ones; `taskset` narrows the choice.
    explicit placement(int processors);
    ~placement();
    placement(const placement&) = delete;
    placement& operator=(const placement&) = delete;

private:
    bool pinned_;
};

/// Notes the processors that the program may use, before any row narrows them.
void note_starting_processors();

}  // namespace bench
