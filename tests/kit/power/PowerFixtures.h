#pragma once
// Fixture /proc and sysfs trees for the power and statistics readers, written into a test's folder.

#include <filesystem>
#include <fstream>
#include <string>

namespace quorvale::test {

inline void writeFixture(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

}  // namespace quorvale::test
