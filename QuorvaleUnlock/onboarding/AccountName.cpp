#include "QuorvaleUnlock/onboarding/AccountName.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace quorvale {

std::string fullNameFromGecos(const std::string& gecos) { return gecos.substr(0, gecos.find(',')); }

std::string accountFullName(uid_t uid) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_gecos) return {};
  return fullNameFromGecos(found->pw_gecos);
}

std::string accountFullName() { return accountFullName(::getuid()); }

}  // namespace quorvale
