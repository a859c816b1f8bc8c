// A benchmark program of two rows for the harness's own tests: one that measures, and one whose measurement fails.
#include <stdexcept>

#include "figure.h"

namespace {

const bench::figure measured(
    "measured_row", "things/s", [] { return 2.0; }, [] { return 1.0; }, bench::at_least(1.0));

const bench::figure failing(
    "failing_row", "things/s", []() -> double { throw std::runtime_error("the server did not start"); },
    [] { return 1.0; }, bench::at_least(1.0));

}  // namespace
