// A benchmark program of two rows for the harness's own tests: one that measures, and one whose measurement fails.
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "figure.h"

namespace {

/// 2, or what MEASURED_RATIO says, as a test of a row that moves from one run to the next sets it; "fail" fails.
double measured_ratio() {
    const char* set = std::getenv("MEASURED_RATIO");
    if (set && std::string_view(set) == "fail") throw std::runtime_error("the measurement was killed");
    return set ? std::strtod(set, nullptr) : 2.0;
}

const bench::figure measured(
    "measured_row", "things/s", measured_ratio, [] { return 1.0; }, bench::at_least(1.0));

const bench::figure failing(
    "failing_row", "things/s", []() -> double { throw std::runtime_error("the server did not start"); },
    [] { return 1.0; }, bench::at_least(1.0));

}  // namespace
