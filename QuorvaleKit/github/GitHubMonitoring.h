#pragma once
// What the GitHub monitors share with the outside world: the desktop's browser for the pages a user
// opens.

#include <functional>
#include <string>

namespace quorvale {

// Hands a web address to the desktop's default browser without waiting; addresses that are not absolute
// http or https addresses are refused, so nothing can reach the opener as an option or a local file.
void openInBrowser(const std::string& address);

// Whether openInBrowser would pass the address on.
bool isBrowsableAddress(const std::string& address);

}  // namespace quorvale
