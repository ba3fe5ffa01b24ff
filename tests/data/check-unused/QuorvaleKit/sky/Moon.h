#pragma once

namespace quorvale {

// A folder of the kit's public API, allowed as a whole.
double moonAge(double day);
double moonPhase(double day);

}  // namespace quorvale
