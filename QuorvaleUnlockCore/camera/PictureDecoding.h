#pragma once
// Decoding a camera picture from encoded bytes (JPEG, PNG, BMP) without trusting them: the size
// is read from the header first, and a picture far larger than any camera's is never decoded.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <span>

namespace quorvale {

// 8K: more than any camera we capture from delivers.
inline constexpr std::int64_t kMaxPicturePixels = 7680LL * 4320LL;

struct PictureSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
  friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

// The width and height a JPEG, PNG or BMP header announces; none for anything else.
std::optional<PictureSize> encodedPictureSize(std::span<const std::uint8_t> bytes);

enum class PictureProblem { unreadable, tooLarge };

// The BGR picture; unreadable when the bytes do not decode (or are no known format), tooLarge when
// the header announces more than maxPixels, in which case nothing is decoded.
std::expected<cv::Mat, PictureProblem> decodePicture(std::span<const std::uint8_t> bytes,
                                                     std::int64_t maxPixels = kMaxPicturePixels);

// The picture in a file, read as decodePicture decodes bytes: only a regular file (a FIFO never blocks,
// a link is refused) of at most `maxFileBytes`; anything else is unreadable.
inline constexpr std::size_t kMaxPictureFileBytes = 64 * 1024 * 1024;  // far above any camera picture's
std::expected<cv::Mat, PictureProblem> readPicture(const std::filesystem::path& file,
                                                   std::size_t maxFileBytes = kMaxPictureFileBytes);

}  // namespace quorvale
