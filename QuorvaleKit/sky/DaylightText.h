#pragma once
// Short fixed English texts about daylight: "14h 32m", "2m 41s longer than yesterday".

#include <string>

namespace quorvale::DaylightText {

// Hours and minutes of `seconds`, rounded to the minute. Non-finite or huge input reads "0m".
std::string duration(double seconds);
// How today's daylight compares with yesterday's.
std::string change(double today, double yesterday);

}  // namespace quorvale::DaylightText
