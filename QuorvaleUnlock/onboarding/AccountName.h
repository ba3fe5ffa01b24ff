#pragma once
// The account's full name as the system keeps it: the first comma-separated field of the
// passwd entry's comment (GECOS) field.

#include <sys/types.h>

#include <string>

namespace quorvale {

// The full name within a GECOS field: everything before the first comma.
std::string fullNameFromGecos(const std::string& gecos);
// The full name of the account; empty when there is no entry or no name.
std::string accountFullName(uid_t uid);
std::string accountFullName();

}  // namespace quorvale
