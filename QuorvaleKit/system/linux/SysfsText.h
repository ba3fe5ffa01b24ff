#pragma once
// Small readers for the text files of /proc and sysfs, which refuse FIFOs, devices and files over a cap
// (a fake tree may hold anything where the kernel's file should be).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale::sysfs {

// Larger than any one-value file of the kernel's.
inline constexpr std::size_t kLargestText = 4u << 20;

// The file's text, or none when it cannot be read, is no regular file or is larger than maxBytes.
// Tables that grow with the machine (its sockets, its mounts) may pass a larger cap.
std::optional<std::string> readText(const std::filesystem::path& path, std::size_t maxBytes = kLargestText);
// The first line without its trailing white space.
std::optional<std::string> readLine(const std::filesystem::path& path);
// The first word (a state such as "up" or a type number); empty when there is none or no file.
std::string readWord(const std::filesystem::path& path);
// A leading decimal number after optional spaces; none when there is none.
std::optional<std::uint64_t> parseUnsigned(std::string_view text);
std::optional<std::int64_t> parseSigned(std::string_view text);
std::optional<std::int64_t> readSigned(const std::filesystem::path& path);
// A kernel CPU list such as "0-3,8,10-11".
std::vector<int> parseCpuList(std::string_view text);

}  // namespace quorvale::sysfs
