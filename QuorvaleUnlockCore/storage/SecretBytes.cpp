#include "QuorvaleUnlockCore/storage/SecretBytes.h"

#include <openssl/crypto.h>
#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace quorvale {

namespace secret_detail {

namespace {
std::size_t pageRounded(std::size_t bytes) {
  static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}
}  // namespace

void* allocatePages(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  const std::size_t length = pageRounded(bytes);
  void* pages = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  // A crash leaves the secret out of the core file, whoever reads it later.
  ::madvise(pages, length, MADV_DONTDUMP);
  return pages;
}

void releasePages(void* pointer, std::size_t bytes) noexcept {
  if (pointer == nullptr) return;
  if (bytes == 0) bytes = 1;
  const std::size_t length = pageRounded(bytes);
  OPENSSL_cleanse(pointer, length);
  ::munmap(pointer, length);
}

}  // namespace secret_detail

void wipeBytes(std::span<std::uint8_t> bytes) {
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

void SecretBytes::wipe() { wipeBytes(bytes_); }

}  // namespace quorvale
