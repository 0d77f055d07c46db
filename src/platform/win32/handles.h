// The kinds of Windows handle the program owns, for unique_handle.
#pragma once

#include <windows.h>

#include "platform/unique_handle.h"

namespace tarvik::platform::win32 {

// The kinds whose none is INVALID_HANDLE_VALUE, freed by `Close`.
template <auto Close>
struct InvalidValueIsNone {
  using Handle = HANDLE;
  static Handle invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(Handle handle) noexcept { Close(handle); }
};
// What CreateFileW gives.
using FileHandle = unique_handle<InvalidValueIsNone<&::CloseHandle>>;
// A search of FindFirstFileW.
using FindHandle = unique_handle<InvalidValueIsNone<&::FindClose>>;

// Every other kernel object (a token, an event, a thread): null is none.
using KernelHandle = unique_handle<NullIsNone<HANDLE, &::CloseHandle>>;

using RegistryKey = unique_handle<NullIsNone<HKEY, &::RegCloseKey>>;

// Memory the system allocated with LocalAlloc for the caller (a SID's text, a security
// descriptor, an argument vector).
using LocalMemory = unique_handle<NullIsNone<HLOCAL, &::LocalFree>>;

}  // namespace tarvik::platform::win32
