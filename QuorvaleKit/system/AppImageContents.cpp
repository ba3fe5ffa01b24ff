#include "QuorvaleKit/system/AppImageContents.h"

#include <elf.h>
#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace quorvale::AppImageContents {

namespace {

constexpr std::uint32_t kSquashMagic = 0x73717368;
constexpr std::size_t kMetadataBlock = 8192;
// A root folder's listing is a few hundred bytes; far more than any real one, far less than harm.
constexpr std::size_t kMaxListing = 1 << 20;

enum Compression : std::uint16_t { gzip = 1, xz = 4, zstd = 6 };

class File {
 public:
  explicit File(const std::filesystem::path& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat info {};
    if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))) close();
    if (fd_ >= 0) size_ = static_cast<std::uint64_t>(info.st_size);
  }
  ~File() { close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool ok() const { return fd_ >= 0; }
  std::uint64_t size() const { return size_; }
  bool read(std::uint64_t at, void* into, std::size_t length) const {
    if (at > size_ || length > size_ - at) return false;
    auto* bytes = static_cast<std::uint8_t*>(into);
    for (std::size_t done = 0; done < length;) {
      const ssize_t n = ::pread(fd_, bytes + done, length - done, static_cast<off_t>(at + done));
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

template <typename T>
T little(const std::uint8_t* p) {
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(static_cast<T>(p[i]) << (8 * i));
  return value;
}

// Where the squashfs starts: right after the runtime's section headers, as the runtime finds it.
std::optional<std::uint64_t> squashfsOffset(const File& file) {
  Elf64_Ehdr header{};
  if (!file.read(0, &header, sizeof header)) return std::nullopt;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return std::nullopt;
  if (header.e_ident[8] != 'A' || header.e_ident[9] != 'I' || header.e_ident[10] != 2) return std::nullopt;
  const std::uint64_t end = header.e_shoff + std::uint64_t{header.e_shentsize} * header.e_shnum;
  if (end < header.e_shoff || end >= file.size()) return std::nullopt;
  return end;
}

std::optional<std::vector<std::uint8_t>> inflate(Compression compression, const std::vector<std::uint8_t>& in) {
  std::vector<std::uint8_t> out(kMetadataBlock);
  switch (compression) {
    case gzip: {
      uLongf length = out.size();
      if (::uncompress(out.data(), &length, in.data(), in.size()) != Z_OK) return std::nullopt;
      out.resize(length);
      return out;
    }
    case zstd: {
      const std::size_t length = ZSTD_decompress(out.data(), out.size(), in.data(), in.size());
      if (ZSTD_isError(length)) return std::nullopt;
      out.resize(length);
      return out;
    }
    case xz: {
      std::uint64_t memoryLimit = 64U << 20;
      std::size_t inAt = 0, outAt = 0;
      if (lzma_stream_buffer_decode(&memoryLimit, 0, nullptr, in.data(), &inAt, in.size(), out.data(), &outAt,
                                    out.size()) != LZMA_OK)
        return std::nullopt;
      out.resize(outAt);
      return out;
    }
  }
  return std::nullopt;
}

// The metadata stream from `start` on, block by block, until it holds `needed` bytes.
std::optional<std::vector<std::uint8_t>> metadata(const File& file, Compression compression, std::uint64_t start,
                                                  std::size_t needed) {
  std::vector<std::uint8_t> stream;
  std::uint64_t at = start;
  while (stream.size() < needed) {
    std::array<std::uint8_t, 2> head{};
    if (!file.read(at, head.data(), head.size())) return std::nullopt;
    const auto word = little<std::uint16_t>(head.data());
    const std::size_t length = word & 0x7fff;
    if (length == 0 || length > kMetadataBlock) return std::nullopt;
    std::vector<std::uint8_t> block(length);
    if (!file.read(at + 2, block.data(), length)) return std::nullopt;
    if ((word & 0x8000) == 0) {
      auto inflated = inflate(compression, block);
      if (!inflated) return std::nullopt;
      block = std::move(*inflated);
    }
    stream.insert(stream.end(), block.begin(), block.end());
    at += 2 + length;
  }
  return stream;
}

}  // namespace

bool isAppImage(const std::filesystem::path& path) {
  const File file(path);
  return file.ok() && squashfsOffset(file).has_value();
}

std::optional<std::vector<std::string>> rootNames(const std::filesystem::path& path) {
  const File file(path);
  if (!file.ok()) return std::nullopt;
  const auto base = squashfsOffset(file);
  if (!base) return std::nullopt;
  std::array<std::uint8_t, 96> super{};
  if (!file.read(*base, super.data(), super.size()) || little<std::uint32_t>(&super[0]) != kSquashMagic ||
      little<std::uint16_t>(&super[28]) != 4)
    return std::nullopt;
  const auto compression = static_cast<Compression>(little<std::uint16_t>(&super[20]));
  if (compression != gzip && compression != xz && compression != zstd) return std::nullopt;
  const auto rootInode = little<std::uint64_t>(&super[32]);
  const auto inodeTable = little<std::uint64_t>(&super[64]);
  const auto directoryTable = little<std::uint64_t>(&super[72]);
  if (inodeTable > file.size() || directoryTable > file.size()) return std::nullopt;

  // The root folder's inode: a basic (1) or extended (8) folder.
  const std::uint64_t inodeBlock = rootInode >> 16;
  const std::size_t inodeOffset = rootInode & 0xffff;
  if (inodeBlock > file.size()) return std::nullopt;
  // A basic folder inode takes 32 bytes, an extended one 40; the root's is often the last of all.
  auto inodes = metadata(file, compression, *base + inodeTable + inodeBlock, inodeOffset + 32);
  if (!inodes || inodes->size() < inodeOffset + 32) return std::nullopt;
  if (little<std::uint16_t>(inodes->data() + inodeOffset) == 8) {
    inodes = metadata(file, compression, *base + inodeTable + inodeBlock, inodeOffset + 40);
    if (!inodes || inodes->size() < inodeOffset + 40) return std::nullopt;
  }
  const std::uint8_t* inode = inodes->data() + inodeOffset;
  std::uint64_t listingBlock = 0;
  std::size_t listingOffset = 0, listingSize = 0;
  switch (little<std::uint16_t>(inode)) {
    case 1:
      listingBlock = little<std::uint32_t>(inode + 16);
      listingSize = little<std::uint16_t>(inode + 24);
      listingOffset = little<std::uint16_t>(inode + 26);
      break;
    case 8:
      listingSize = little<std::uint32_t>(inode + 20);
      listingBlock = little<std::uint32_t>(inode + 24);
      listingOffset = little<std::uint16_t>(inode + 34);
      break;
    default:
      return std::nullopt;
  }
  // The size counts three bytes more than the listing holds.
  if (listingSize < 3 || listingSize > kMaxListing || listingOffset >= kMetadataBlock) return std::nullopt;
  listingSize -= 3;
  const auto listing = metadata(file, compression, *base + directoryTable + listingBlock, listingOffset + listingSize);
  if (!listing || listing->size() < listingOffset + listingSize) return std::nullopt;

  std::vector<std::string> names;
  const std::uint8_t* p = listing->data() + listingOffset;
  const std::uint8_t* end = p + listingSize;
  while (p < end) {
    if (end - p < 12) return std::nullopt;
    const std::uint32_t count = little<std::uint32_t>(p) + 1;
    p += 12;
    if (count > 256) return std::nullopt;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (end - p < 8) return std::nullopt;
      const std::size_t nameSize = little<std::uint16_t>(p + 6) + std::size_t{1};
      p += 8;
      if (static_cast<std::size_t>(end - p) < nameSize) return std::nullopt;
      names.emplace_back(reinterpret_cast<const char*>(p), nameSize);
      p += nameSize;
    }
  }
  return names;
}

}  // namespace quorvale::AppImageContents
