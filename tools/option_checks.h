// Checks of option values whose messages state the range plainly ("a number above 0"), instead
// of CLI11's bounds of the largest double.
#pragma once

#include <CLI/CLI.hpp>

namespace svx::tools {

CLI::Validator Positive();     // a number above 0
CLI::Validator NonNegative();  // a number of 0 or more
CLI::Validator Between(double low, double high);  // low..high, both included
CLI::Validator WholeBetween(long low, long high);  // a whole number in low..high

}  // namespace svx::tools
