#pragma once

#include <chrono>

#include "figure.h"

namespace bench {

/// The same measurement, taken each time in a process of its own, forked from this one. A process that has measured
/// keeps what the measurement left: its heap, grown and cut up by the blocks it freed, the libraries' caches, threads
/// that end late. The next measurement would find that, and how much of it depends on how many rounds came before, in
/// this row and the rows before it. A process of its own starts every measurement from the same state.
///
/// The program must have no thread but this one when a measurement starts (it waits a few seconds for threads that
/// are ending), and the measurement's figure is all that comes back: it cannot leave anything for the next one. A
/// measurement that throws, ends its process or takes longer than `deadline` makes the call throw. The measurement's
/// TMPDIR is a folder of its own, which goes when the call returns or throws, with all that was left in it.
measurement apart(measurement side, std::chrono::seconds deadline = std::chrono::minutes(10));

}  // namespace bench
