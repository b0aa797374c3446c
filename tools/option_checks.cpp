/*
 * Builds CLI11 validators from a comparison, two limits and a phrase that serves both as the help
 * text and as the end of the error message.
 */
#include "option_checks.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace svx::tools {

namespace {

// The whole text must be a finite number: "12x" stops at the x, "1e999" sets errno and "inf" fails
// isfinite.
bool ToNumber(const std::string& s, double* v) {
  char* end = nullptr;
  errno = 0;
  *v = strtod(s.c_str(), &end);
  return !s.empty() && end && *end == 0 && errno == 0 && std::isfinite(*v);
}

std::string Shown(double v) {
  char text[32];
  snprintf(text, sizeof(text), "%g", v);
  return text;
}

CLI::Validator Check(bool (*ok)(double, double, double), double low, double high,
                     const std::string& wanted) {
  return CLI::Validator(
      [=](std::string& s) -> std::string {
        // CLI11 takes an empty string as success and other text as the error.
        double v = 0;
        if (ToNumber(s, &v) && ok(v, low, high)) return "";
        return "\"" + s + "\" is not " + wanted;
      },
      wanted);
}

}  // namespace

CLI::Validator Positive() {
  return Check([](double v, double, double) { return v > 0; }, 0, 0, "a number above 0");
}

CLI::Validator NonNegative() {
  return Check([](double v, double, double) { return v >= 0; }, 0, 0, "a number of 0 or more");
}

CLI::Validator Between(double low, double high) {
  return Check([](double v, double l, double h) { return v >= l && v <= h; }, low, high,
               "a number from " + Shown(low) + " to " + Shown(high));
}

CLI::Validator WholeBetween(long low, long high) {
  // For 1 to 10, 2.5 lies in range but differs from its floor 2, so it is refused; "3.0" passes.
  return Check([](double v, double l, double h) { return v >= l && v <= h && v == std::floor(v); },
               static_cast<double>(low), static_cast<double>(high),
               "a whole number from " + std::to_string(low) + " to " + std::to_string(high));
}

}  // namespace svx::tools
