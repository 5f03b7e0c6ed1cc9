// The validators behind tamzel-cli's numeric options. CLI11 puts the option's
// name before the text they return: "--ticks: -5 is not in the range 0 to 100".
#include "cli/number_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace tamzel::cli {

namespace {

std::string shown(double value)
{
    // 17 significant digits are enough to tell any two doubles apart, and whole bounds stay short:
    // 100 prints as "100".
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string outside(const std::string& text, const std::string& min, const std::string& max)
{
    return text + " is not in the range " + min + " to " + max;
}

// The whole text as a decimal number, or false.
bool parseDecimal(const std::string& text, double& value)
{
    // strtod skips leading white space, so " 5" has to be refused here; empty text would otherwise
    // pass the end check below.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    // Trailing characters leave end short, so "5x" fails. Infinity and NaN do get through, and
    // callers must deal with them.
    return end == text.c_str() + text.size();
}

} // namespace

CLI::Validator wholeNumberIn(uint64_t min, uint64_t max)
{
    const std::string range = std::to_string(min) + " - " + std::to_string(max);
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            // Signs are refused before strtoull, which would accept "-5" and wrap it to a huge
            // value.
            const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
            if (!digits) {
                // Nothing is accepted in this branch; the value only picks the message. For 0 to
                // 100, "2.5" is not an integer, "1e2" is not written in digits, and "-5" is out of
                // range.
                double value = 0;
                if (!parseDecimal(text, value))
                    return text + " is not a number";
                if (std::isfinite(value) && value != std::floor(value))
                    return text + " is not an integer";
                if (value >= double(min) && value <= double(max))
                    return text + " is not an integer written in digits";
                return outside(text, std::to_string(min), std::to_string(max));
            }
            // strtoull sets errno on overflow but never clears it. Its overflow result is the
            // largest value, which a max that high would let through without the ERANGE test.
            errno = 0;
            const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
            if (errno == ERANGE || value < min || value > max)
                return outside(text, std::to_string(min), std::to_string(max));
            return {};
        },
        "INT in [" + range + "]");
}

CLI::Validator finiteNumberIn(double min, double max)
{
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            double value = 0;
            if (!parseDecimal(text, value))
                return text + " is not a number";
            // Must come before the range test: both comparisons are false for NaN, so it would be
            // accepted.
            if (!std::isfinite(value))
                return text + " is not a finite number; give one in the range " + shown(min) + " to " + shown(max);
            if (value < min || value > max)
                return outside(text, shown(min), shown(max));
            return {};
        },
        "NUMBER in [" + shown(min) + " - " + shown(max) + "]");
}

} // namespace tamzel::cli
