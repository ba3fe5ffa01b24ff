#pragma once
// Looks inside an AppImage without running it: the runtime (an ELF program marked "AI" 2) is
// followed by a compressed squashfs, whose root folder holds the application's desktop entry.
// Outside files: read without following into FIFOs or devices, every size and offset checked.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvale::AppImageContents {

// Whether the file starts as a type-2 AppImage.
bool isAppImage(const std::filesystem::path& file);

// The names in the image's root folder; none when the file is not an AppImage, its squashfs uses a
// compression other than gzip, xz or zstd, or its tables are damaged.
std::optional<std::vector<std::string>> rootNames(const std::filesystem::path& file);

}  // namespace quorvale::AppImageContents
