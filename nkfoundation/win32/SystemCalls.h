// Checked system calls, named after the Windows calls the library was built around: each
// does the job with this platform's call and raises the library's system error on failure
// (the Windows code of the failure and the message "Name() failed <code: text>", or the
// formatted message where a call names its argument). Texts are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nkfoundation::win32 {

// Descriptors stand in for handles.
using Handle = int;

// close.
void CloseHandle(Handle handle);
// A close-on-exec duplicate of handle.
Handle DuplicateHandle(Handle handle);
// One read of up to size bytes (0 at the end of the data); interrupted reads are retried.
std::size_t ReadFile(Handle handle, void* buffer, std::size_t size);
// One write of up to size bytes; answers the bytes written.
std::size_t WriteFile(Handle handle, const void* bytes, std::size_t size);

std::string GetCurrentDirectory();
// "SetCurrentDirectory('path') failed" on failure.
void SetCurrentDirectory(const char* path);
// Whether the variable is set; its value goes to value.
bool GetEnvironmentVariable(const char* name, std::string* value);
// A null value removes the variable; "SetEnvironmentVariable('name', 'value') failed" on
// failure.
void SetEnvironmentVariable(const char* name, const char* value);
// Every "name=value" entry of the process environment.
std::vector<std::string> GetEnvironmentStrings();
// The process's arguments as it was started.
std::vector<std::string> CommandLineToArgv();
// The path of the process image.
std::string GetModuleFileName();
// ${TMPDIR:-/tmp}.
std::string GetTempPath();
// The name of the effective user.
std::string GetUserName();
// Loads a shared library, by absolute path only ("LoadLibraryEx('path', flags) failed").
void* LoadLibraryEx(const char* path, uint32_t flags);
// A function of a loaded library ("GetProcAddress('name') failed").
void* GetProcAddress(void* module, const char* name);

} // namespace nkfoundation::win32
