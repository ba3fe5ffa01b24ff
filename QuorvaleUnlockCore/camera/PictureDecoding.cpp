#include "QuorvaleUnlockCore/camera/PictureDecoding.h"

#include <cstdlib>
#include <cstring>
#include <opencv2/imgcodecs.hpp>

#include "QuorvaleKit/foundation/FileIO.h"

namespace quorvale {

namespace {

std::uint32_t bigEndian(std::span<const std::uint8_t> b, std::size_t at, std::size_t length) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < length; ++i) v = (v << 8) | b[at + i];
  return v;
}

std::int32_t littleEndian32(std::span<const std::uint8_t> b, std::size_t at) {
  const std::uint32_t v = static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
                          (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
  std::int32_t s = 0;
  std::memcpy(&s, &v, sizeof s);
  return s;
}

std::optional<PictureSize> jpegSize(std::span<const std::uint8_t> b) {
  std::size_t at = 2;
  while (at + 4 <= b.size()) {
    if (b[at] != 0xFF) return std::nullopt;
    const std::uint8_t marker = b[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length follows
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // end, or data before any frame header
    const std::size_t length = bigEndian(b, at + 2, 2);
    if (length < 2) return std::nullopt;
    const bool frameHeader = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frameHeader) {
      if (at + 9 > b.size()) return std::nullopt;
      return PictureSize{bigEndian(b, at + 7, 2), bigEndian(b, at + 5, 2)};
    }
    at += 2 + length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<PictureSize> encodedPictureSize(std::span<const std::uint8_t> b) {
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (b.size() >= 24 && std::memcmp(b.data(), kPng, sizeof kPng) == 0 && std::memcmp(b.data() + 12, "IHDR", 4) == 0) {
    return PictureSize{bigEndian(b, 16, 4), bigEndian(b, 20, 4)};
  }
  if (b.size() >= 4 && b[0] == 0xFF && b[1] == 0xD8) return jpegSize(b);
  if (b.size() >= 26 && b[0] == 'B' && b[1] == 'M') {
    // A negative height means the rows run top-down.
    return PictureSize{std::llabs(littleEndian32(b, 18)), std::llabs(littleEndian32(b, 22))};
  }
  return std::nullopt;
}

std::expected<cv::Mat, PictureProblem> decodePicture(std::span<const std::uint8_t> bytes, std::int64_t maxPixels) {
  const auto size = encodedPictureSize(bytes);
  if (!size || size->width <= 0 || size->height <= 0) return std::unexpected(PictureProblem::unreadable);
  if (size->width * size->height > maxPixels) return std::unexpected(PictureProblem::tooLarge);
  const cv::Mat encoded(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<std::uint8_t*>(bytes.data()));
  cv::Mat picture;
  try {
    picture = cv::imdecode(encoded, cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
    picture.release();
  }
  if (picture.empty()) return std::unexpected(PictureProblem::unreadable);
  return picture;
}

std::expected<cv::Mat, PictureProblem> readPicture(const std::filesystem::path& file, std::size_t maxFileBytes) {
  const auto bytes = readWholeFile(file, maxFileBytes);
  if (!bytes) return std::unexpected(PictureProblem::unreadable);
  return decodePicture(*bytes);
}

}  // namespace quorvale
