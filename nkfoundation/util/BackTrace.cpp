#include "nkfoundation/util/BackTrace.h"

#include "nkfoundation/data/Format.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>

#include <cstdlib>
#include <cstring>

namespace nkfoundation::util {
namespace {

// Frames captured beyond the kept ones, for the routines that are left out.
constexpr int kSpareFrames = 16;

// The exported symbol whose code holds address, or null. Addresses inside local functions
// get none, rather than the name of the exported function in front of them.
const char* SymbolAt(const void* address, Dl_info* info) {
    void* entry = nullptr;
    if (dladdr1(address, info, &entry, RTLD_DL_SYMENT) == 0 || info->dli_sname == nullptr ||
        entry == nullptr) {
        return nullptr;
    }
    const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
    const auto offset = static_cast<const char*>(address) - static_cast<char*>(info->dli_saddr);
    if (offset < 0 || static_cast<std::size_t>(offset) >= symbol->st_size) {
        return nullptr;
    }
    return info->dli_sname;
}

// Whether a frame belongs to building or raising a library exception: the library's
// raisers, throwers and exception constructors, and the capture itself.
bool IsRaisingFrame(const void* address) {
    Dl_info info{};
    const char* name = SymbolAt(address, &info);
    if (name == nullptr || std::strncmp(name, "_ZN12nkfoundation", 17) != 0) {
        return false;
    }
    // Constructors are "C1"/"C2", inherited ones "CI1"/"CI2", in mangled names.
    const bool constructor =
        std::strstr(name, "C1E") != nullptr || std::strstr(name, "C2E") != nullptr ||
        std::strstr(name, "CI1") != nullptr || std::strstr(name, "CI2") != nullptr;
    return std::strstr(name, "Raise") != nullptr || std::strstr(name, "Throw") != nullptr ||
           std::strstr(name, "CaptureBackTrace") != nullptr ||
           (constructor && std::strstr(name, "NK") != nullptr);
}

void DescribeFrame(data::INKStringAppender& appender, int32_t number, void* address) {
    Dl_info info{};
    // A return address points behind its call; the byte before it is still the caller's.
    const char* name = SymbolAt(static_cast<char*>(address) - 1, &info);
    if (name == nullptr) {
        data::AppendFormat(appender, "%4d %#p\n", number, address);
        return;
    }
    int status = 0;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const auto offset =
        static_cast<uint32_t>(static_cast<char*>(address) - static_cast<char*>(info.dli_saddr));
    try {
        data::AppendFormat(appender, "%4d %#p %s+%#x (%s)\n", number, address,
                           demangled != nullptr ? demangled : name, offset,
                           info.dli_fname != nullptr ? info.dli_fname : "?");
    } catch (...) {
        std::free(demangled);
        throw;
    }
    std::free(demangled);
}

} // namespace

void BackTrace::Describe(data::INKStringAppender& appender) const {
    for (int32_t i = 0; i < count_; ++i) {
        DescribeFrame(appender, i + 1, frames_[i]);
    }
}

Ref<BackTrace> CaptureBackTrace() noexcept {
    // Allocated without raising, so an exception built because memory ran out still works.
    void* block = std::calloc(1, sizeof(BackTrace));
    if (block == nullptr) {
        return nullptr;
    }
    auto trace = Ref<BackTrace>::Adopt(new (block) BackTrace());
    void* frames[BackTrace::kMaxFrames + kSpareFrames];
    const int captured = ::backtrace(frames, BackTrace::kMaxFrames + kSpareFrames);
    int first = 1; // frame 0 is this function itself
    while (first < captured && IsRaisingFrame(static_cast<char*>(frames[first]) - 1)) {
        ++first;
    }
    for (int i = first; i < captured && trace->count_ < BackTrace::kMaxFrames; ++i) {
        trace->frames_[trace->count_++] = frames[i];
    }
    return trace;
}

} // namespace nkfoundation::util
