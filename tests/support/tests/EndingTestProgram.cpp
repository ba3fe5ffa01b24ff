// A test program that starts one of the helpers' private services and then ends badly, as a test does
// when it crashes. Arguments: <bus|keyring|x> <exit|abort|kill> <ready file>. It writes the ready file
// once the service answers ("failed" when it did not), then waits on its
// standard input: at end of file it leaves without unwinding (exit), aborts (abort), or waits to be
// killed (kill).

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/support/PrivateKeyring.h"
#include "tests/support/TestSupport.h"

namespace {

bool started(const std::string& service, std::shared_ptr<void>& keep) {
  using namespace quorvale::test;
  if (service == "bus") {
    auto bus = std::make_shared<PrivateDBus>();
    keep = bus;
    return bus->ok();
  }
  if (service == "keyring") {
    auto keyring = std::make_shared<PrivateKeyring>();
    keep = keyring;
    return keyring->ok();
  }
  if (service == "x") {
    auto server = std::make_shared<XvfbServer>();
    keep = server;
    return server->ok();
  }
  return false;
}

void tell(const std::filesystem::path& file, const std::string& word) {
  const auto partial = file.string() + ".partial";
  std::ofstream(partial) << word << "\n";
  std::filesystem::rename(partial, file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string service = argv[1];
  const std::string ending = argv[2];
  std::shared_ptr<void> keep;
  if (!started(service, keep)) {
    tell(argv[3], "failed");
    return 1;
  }
  tell(argv[3], "ready");
  char byte = 0;
  while (::read(0, &byte, 1) > 0) {
  }
  if (ending == "exit") ::_exit(3);
  if (ending == "abort") {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    std::abort();
  }
  while (true) ::pause();
}
