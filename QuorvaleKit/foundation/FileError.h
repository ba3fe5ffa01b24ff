#pragma once
// A failed file-system call as callers show it: errno, what was being done and the file's name.
// Its message names only the file, never the folder it sits in.

#include <string>

namespace quorvale {

struct FileError {
  int code = 0;
  std::string operation;  // "read", "write", "remove", "create the folder for"
  std::string path;

  std::string message() const;
  friend bool operator==(const FileError&, const FileError&) = default;
};

}  // namespace quorvale
