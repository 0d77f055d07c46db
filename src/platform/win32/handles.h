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
using KernelHandle = unique_handle<NullIsNone<HANDLE, &::CloseHandle>>;

// A search of FindFirstFileW: INVALID_HANDLE_VALUE is none.
struct FindHandleTraits {
  using Handle = HANDLE;
  static Handle invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(Handle handle) noexcept { ::FindClose(handle); }
};
using FindHandle = unique_handle<FindHandleTraits>;

using RegistryKey = unique_handle<NullIsNone<HKEY, &::RegCloseKey>>;

// Memory the system allocated with LocalAlloc for the caller (a SID's text, a security
// descriptor, an argument vector).
using LocalMemory = unique_handle<NullIsNone<HLOCAL, &::LocalFree>>;

}  // namespace tarvik::platform::win32
