// A file that packing cannot read until the test lets it go: on Windows a file another handle
// holds open with no sharing (as a program that locks it); elsewhere a named pipe in its place
// (opened, it gives no bytes). let_go() makes it an ordinary file of `bytes`.
#pragma once

#include <string>

#include "platform/fs.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/codepage.h"
#else
#include <sys/stat.h>
#endif

namespace tarvik::test {

class UnreadableFile {
 public:
  UnreadableFile(std::string path, std::string bytes) : path_(std::move(path)), bytes_(std::move(bytes)) {
#ifdef _WIN32
    write_file(*platform::fs::to_native(path_), bytes_);
    lock_ = ::CreateFileW(platform::codepage::widen(path_).c_str(), GENERIC_READ, 0, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
#else
    ::mkfifo(platform::fs::to_native(path_)->c_str(), 0600);
#endif
  }
  ~UnreadableFile() { let_go(); }
  UnreadableFile(const UnreadableFile&) = delete;
  UnreadableFile& operator=(const UnreadableFile&) = delete;

  void let_go() {
#ifdef _WIN32
    if (lock_ != INVALID_HANDLE_VALUE) ::CloseHandle(lock_);
    lock_ = INVALID_HANDLE_VALUE;
#else
    if (!held_) return;
    platform::fs::remove_file(path_);
    write_file(*platform::fs::to_native(path_), bytes_);
#endif
    held_ = false;
  }

 private:
  std::string path_;
  std::string bytes_;
  bool held_ = true;
#ifdef _WIN32
  HANDLE lock_ = INVALID_HANDLE_VALUE;
#endif
};

}  // namespace tarvik::test
