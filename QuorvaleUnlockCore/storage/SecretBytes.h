#pragma once
// Bytes that hold a secret (the login password, the vault key): one buffer of whole pages that a
// core dump leaves out, never copied implicitly, never formatted, zeroed with OPENSSL_cleanse when
// wiped, moved from or destroyed.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvale {

namespace secret_detail {
// Pages of their own, marked MADV_DONTDUMP and zeroed before they are returned.
void* allocatePages(std::size_t bytes);
void releasePages(void* pointer, std::size_t bytes) noexcept;

template <class T>
struct DontDumpAllocator {
  using value_type = T;
  DontDumpAllocator() = default;
  template <class U>
  DontDumpAllocator(const DontDumpAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(allocatePages(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { releasePages(p, n * sizeof(T)); }
  template <class U>
  friend bool operator==(const DontDumpAllocator&, const DontDumpAllocator<U>&) noexcept {
    return true;
  }
};
}  // namespace secret_detail

class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size) : bytes_(size, 0) {}
  explicit SecretBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
  ~SecretBytes() { wipe(); }

  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      wipe();
      bytes_ = std::move(other.bytes_);
      other.bytes_.clear();
    }
    return *this;
  }

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  std::span<std::uint8_t> span() { return bytes_; }
  std::span<const std::uint8_t> span() const { return bytes_; }

  // Zeroes the content in place; the size stays.
  void wipe();

 private:
  std::vector<std::uint8_t, secret_detail::DontDumpAllocator<std::uint8_t>> bytes_;
};

// Zeroes any buffer in place in a way the compiler may not drop.
void wipeBytes(std::span<std::uint8_t> bytes);

}  // namespace quorvale
