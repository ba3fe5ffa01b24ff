#pragma once
// A folder of pictures the user chose: remembering it across launches, listing its pictures in
// the order a file manager shows them, and decoding display-sized thumbnails. No state; any thread.

#include <QImage>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvale {

namespace PhotoFolder {

inline constexpr std::size_t limit = 500;
// A picture whose header claims more pixels than this is not decoded.
inline constexpr long long largestPixelCount = 16384LL * 16384;

struct Resolution {
  std::filesystem::path folder;
  // Whether access was opened for the caller to close; folders need no such access here.
  bool scoped = false;
};

struct PixelSize {
  double width = 0;
  double height = 0;
  bool operator==(const PixelSize&) const = default;
};

// The folder remembered as bytes (its file address); none for a path that is not absolute.
std::optional<std::string> bookmark(const std::filesystem::path& folder);
// The folder the bytes lead to; none for bytes that are no bookmark or a folder that is gone.
std::optional<Resolution> resolve(const std::string& bookmark);

bool isImageName(const std::string& name);
// The pictures of the folder (not its subfolders), name order, at most `limit`; empty when it cannot be listed.
std::vector<std::filesystem::path> scan(const std::filesystem::path& folder);
std::vector<std::filesystem::path> imageFiles(std::vector<std::filesystem::path> listing);
std::vector<std::filesystem::path> imageFiles(std::vector<std::filesystem::path> listing,
                                              const std::function<bool(const std::filesystem::path&)>& test);
// Name order as file managers sort: the kit's standard name order (digits as numbers, case ignored).
bool namesAscending(const std::string& a, const std::string& b);

std::optional<PixelSize> pixelSize(const std::filesystem::path& file);
// Longest side of a thumbnail whose shorter side fills `pixels`, never above the picture or 4096.
long long thumbnailMaxPixelSize(std::optional<PixelSize> size, double pixels);
// The picture decoded with its orientation applied, its longest side at thumbnailMaxPixelSize; none when
// the file is no regular file (never blocking on a FIFO), claims more than largestPixelCount pixels or
// is no picture that decodes.
std::optional<QImage> thumbnail(const std::filesystem::path& file, double pixels);

}  // namespace PhotoFolder

}  // namespace quorvale
