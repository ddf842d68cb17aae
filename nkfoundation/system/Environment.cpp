/*
 * Implements the process environment with POSIX calls and win32:: helper calls. System text
 * arrives as UTF-8 bytes and goes through CreateFromSystemText, which turns a cut-off final
 * sequence into U+FFFD; strings go back out as UTF-8. Methods that read or change shared process
 * state hold the object's monitor: the arguments cache, variables and the current folder. The
 * single process-wide object comes from GetEnvironment.
 */
#include "nkfoundation/system/Environment.h"

#include "nkfoundation/base/Checks.h"
#include "nkfoundation/base/Exceptions.h"
#include "nkfoundation/data/List.h"
#include "nkfoundation/data/Map.h"
#include "nkfoundation/data/Strings.h"
#include "nkfoundation/system/Paths.h"
#include "nkfoundation/system/PosixError.h"
#include "nkfoundation/thread/Monitor.h"
#include "nkfoundation/util/INKEncoding.h"
#include "nkfoundation/win32/SystemCalls.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace nkfoundation::system {
namespace {

using data::INKString;

// Appended once when trailing bytes had to be dropped before the text would decode.
constexpr char16_t kReplacementCharacter = 0xFFFD;

// UTF-8 text from the system as a new string; an incomplete sequence at its end becomes
// U+FFFD (the decoder already replaces broken sequences inside the text).
Ref<data::UTF16String> CreateFromSystemText(const std::string& text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto length = static_cast<int32_t>(text.size());
    // Tries the whole text, then drops one, two and three final bytes, the most an unfinished
    // UTF-8 sequence can leave. dropped never exceeds length, so the decoded count stays
    // non-negative. For example, text ending in the first two bytes of a three-byte sequence fails
    // with 0 and 1 dropped, then decodes with 2 dropped and gains one U+FFFD.
    for (int32_t dropped = 0; dropped <= 3 && dropped <= length; ++dropped) {
        try {
            Ref<data::MutableString> string = data::CreateMutableString(length);
            string->AppendEncoded(bytes, length - dropped, util::UTF8Encoding());
            if (dropped > 0) {
                string->InsertChars(string->Length(), &kReplacementCharacter, 1);
            }
            return string->TakeString();
        } catch (const base::NKIllegalArgument&) {
            // "decode failed": the tail is an incomplete sequence
        }
    }
    // Reached when every attempt, up to three dropped bytes, failed to decode.
    base::RaiseIllegalArgument("decode failed");
}

// The decoded string, handed to the autorelease pool so the caller receives it borrowed.
INKString* MakeFromSystemText(const std::string& text) {
    return AutoRelease(CreateFromSystemText(text));
}

// The folder, joined with subPath when one is given.
INKString* JoinPath(const std::string& directory, const INKString* subPath) {
    INKString* folder = MakeFromSystemText(directory);
    return subPath != nullptr ? PathCombine(folder, subPath) : folder;
}

// Points stream at path through freopen, with both strings passed as UTF-8. On failure the errno
// is raised as its system error, with format filled in from path and mode.
void Reopen(const INKString* path, const INKString* mode, std::FILE* stream, const char* format) {
    base::CheckNotNull(path);
    base::CheckNotNull(mode);
    if (std::freopen(path->UTF8String(), mode->UTF8String(), stream) == nullptr) {
        RaisePosixError(errno, format, path, mode);
    }
}

} // namespace

WinEnvironment::~WinEnvironment() {
    Release(arguments_);
}

int32_t WinEnvironment::ProcessId() const {
    return static_cast<int32_t>(::getpid());
}

void WinEnvironment::ReopenStdin(const INKString* path, const INKString* mode) {
    Reopen(path, mode, stdin, "_wfreopen('%@', '%@', stdin) failed");
}

void WinEnvironment::ReopenStdout(const INKString* path, const INKString* mode) {
    Reopen(path, mode, stdout, "_wfreopen('%@', '%@', stdout) failed");
}

void WinEnvironment::ReopenStderr(const INKString* path, const INKString* mode) {
    Reopen(path, mode, stderr, "_wfreopen('%@', '%@', stderr) failed");
}

// The list is built only on the first call, under the monitor so two threads cannot both build it.
// An immutable copy is kept in arguments_ and returned borrowed until the destructor releases it.
data::List* WinEnvironment::Arguments() {
    const thread::NKSynchronized lock(this);
    if (arguments_ == nullptr) {
        const std::vector<std::string> texts = win32::CommandLineToArgv();
        Ref<data::MutableList> arguments = data::CreateMutableList(0);
        for (const std::string& text : texts) {
            arguments->Add(CreateFromSystemText(text).get());
        }
        arguments_ = arguments->Copy().Detach();
    }
    return arguments_;
}

INKString* WinEnvironment::ExecutablePath() const {
    return MakeFromSystemText(win32::GetModuleFileName());
}

// Reads under the monitor so it cannot interleave with SetVariable or Variables. An unset variable
// answers defaultValue as given, not autoreleased.
INKString* WinEnvironment::GetVariable(const INKString* name, INKString* defaultValue) {
    base::CheckNotNull(name);
    const thread::NKSynchronized lock(this);
    std::string value;
    if (!win32::GetEnvironmentVariable(name->UTF8String(), &value)) {
        return defaultValue;
    }
    return MakeFromSystemText(value);
}

void WinEnvironment::SetVariable(const INKString* name, const INKString* value) {
    base::CheckNotNull(name);
    const thread::NKSynchronized lock(this);
    win32::SetEnvironmentVariable(name->UTF8String(),
                                  value != nullptr ? value->UTF8String() : nullptr);
}

// A new map owned by the caller, filled under the monitor from the process's NAME=value strings.
Ref<data::MutableMap> WinEnvironment::Variables() {
    const thread::NKSynchronized lock(this);
    Ref<data::MutableMap> variables = data::CreateMutableMap(0);
    for (const std::string& entry : win32::GetEnvironmentStrings()) {
        // Only the first '=' splits an entry, so values may contain '=': "A=b=c" maps A to "b=c".
        const std::size_t equals = entry.find('=');
        // Entries without a name (or without "=") are not variables.
        if (equals == std::string::npos || equals == 0) {
            continue;
        }
        variables->Put(CreateFromSystemText(entry.substr(0, equals)).get(),
                       CreateFromSystemText(entry.substr(equals + 1)).get());
    }
    return variables;
}

INKString* WinEnvironment::CurrentDirectory() {
    const thread::NKSynchronized lock(this);
    return MakeFromSystemText(win32::GetCurrentDirectory());
}

void WinEnvironment::SetCurrentDirectory(const INKString* path) {
    base::CheckNotNull(path);
    const thread::NKSynchronized lock(this);
    win32::SetCurrentDirectory(path->UTF8String());
}

INKString* WinEnvironment::TempDirectory(const INKString* subPath) const {
    return JoinPath(win32::GetTempPath(), subPath);
}

INKString* WinEnvironment::NullDevice() const {
    return data::MakeLiteral("/dev/null");
}

INKString* WinEnvironment::UserName() const {
    return MakeFromSystemText(win32::GetUserName());
}

// Falls back to the null device only when HOME is unset; an empty HOME comes back as the empty
// string.
INKString* WinEnvironment::HomeDirectory() {
    INKString* home = GetVariable(data::MakeLiteral("HOME"), nullptr);
    return home != nullptr ? home : NullDevice();
}

// Uses XDG_DATA_HOME when it is set and non-empty. Otherwise it uses HOME followed by
// "/.local/share", so HOME "/home/u" gives "/home/u/.local/share". With neither usable it raises
// "GetAppDataDirectory() failed".
INKString* WinEnvironment::AppDataDirectory(const INKString* subPath) {
    std::string folder;
    if (!win32::GetEnvironmentVariable("XDG_DATA_HOME", &folder) || folder.empty()) {
        if (!win32::GetEnvironmentVariable("HOME", &folder) || folder.empty()) {
            base::RaiseException("GetAppDataDirectory() failed");
        }
        folder += "/.local/share";
    }
    return JoinPath(folder, subPath);
}

// A function-local static, so it is built once, on the first call, even when several threads call
// at the same time.
WinEnvironment* GetEnvironment() {
    static const base::Immortal<WinEnvironment> environment;
    return environment.get();
}

} // namespace nkfoundation::system
