// The kinds of Windows handle the program owns, for unique_handle.
#pragma once

#include <windows.h>

#include "platform/unique_handle.h"

namespace tarvik::platform::win32 {

// What CreateFileW gives: INVALID_HANDLE_VALUE is none.
struct FileHandleTraits {
  using Handle = HANDLE;
  static Handle invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(Handle handle) noexcept { ::CloseHandle(handle); }
};
using FileHandle = unique_handle<FileHandleTraits>;

// Every other kernel object (a token, an event, a thread): null is none.
struct KernelHandleTraits {
  using Handle = HANDLE;
  static Handle invalid() noexcept { return nullptr; }
  static void close(Handle handle) noexcept { ::CloseHandle(handle); }
};
using KernelHandle = unique_handle<KernelHandleTraits>;

// A search of FindFirstFileW: INVALID_HANDLE_VALUE is none.
struct FindHandleTraits {
  using Handle = HANDLE;
  static Handle invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(Handle handle) noexcept { ::FindClose(handle); }
};
using FindHandle = unique_handle<FindHandleTraits>;

struct RegistryKeyTraits {
  using Handle = HKEY;
  static Handle invalid() noexcept { return nullptr; }
  static void close(Handle key) noexcept { ::RegCloseKey(key); }
};
using RegistryKey = unique_handle<RegistryKeyTraits>;

// Memory the system allocated with LocalAlloc for the caller (a SID's text, a security
// descriptor).
struct LocalMemoryTraits {
  using Handle = HLOCAL;
  static Handle invalid() noexcept { return nullptr; }
  static void close(Handle memory) noexcept { ::LocalFree(memory); }
};
using LocalMemory = unique_handle<LocalMemoryTraits>;

}  // namespace tarvik::platform::win32
