#pragma once
// A failed file-system call as callers show it: errno, what was being done and the file's name.
// Its message names only the file, never the folder it sits in.

#include <string>
#include <utility>

namespace quorvale {

struct FileError {
  FileError() = default;
  FileError(int code, std::string operation, std::string path, std::string reason = {})
      : code(code), operation(std::move(operation)), path(std::move(path)), reason(std::move(reason)) {}

  int code = 0;
  std::string operation;  // "read", "write", "remove", "create the folder for"
  std::string path;
  std::string reason;  // said instead of the errno's own text when set

  std::string message() const;
  friend bool operator==(const FileError&, const FileError&) = default;
};

}  // namespace quorvale
