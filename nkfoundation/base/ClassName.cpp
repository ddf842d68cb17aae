// Class names come from run-time type information, demangled once per class into an immortal
// string that lives for the whole process.
#include "nkfoundation/base/Exceptions.h"
#include "nkfoundation/base/INKType.h"
#include "nkfoundation/data/Strings.h"
#include "nkfoundation/impl/NKASCIIWrapper.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace nkfoundation {
namespace {

// Caches one immortal name per type under a mutex. Entries are never removed, so a name pointer
// that has been handed out stays valid.
class ClassNameTable {
public:
    impl::NKASCIIWrapper* NameOf(const std::type_info& type) {
        const std::lock_guard<std::mutex> lock(mutex_);
        auto found = names_.find(type);
        if (found != names_.end()) {
            return found->second;
        }
        impl::NKASCIIWrapper* name = MakeName(type);
        // Only a name that was made successfully is stored. When MakeName throws, nothing is
        // cached, so a later call tries again.
        names_.emplace(type, name);
        return name;
    }

private:
    static impl::NKASCIIWrapper* MakeName(const std::type_info& type) {
        int status = 0;
        // On failure, __cxa_demangle answers null with a nonzero status. The raw mangled name is
        // then copied instead.
        char* text = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
        if (text == nullptr) {
            text = strdup(type.name());
        }
        void* storage = std::malloc(sizeof(impl::NKASCIIWrapper));
        // If either allocation fails, both are freed and bad_alloc is thrown. Calling free on null
        // does nothing, and NameOf turns the exception into a fallback literal.
        if (text == nullptr || storage == nullptr) {
            std::free(text);
            std::free(storage);
            throw std::bad_alloc();
        }
        // The name is built in place in the malloc'd storage as an immortal object holding the
        // demangled text and its length.
        return base::NKMemory::ConstructImmortal<impl::NKASCIIWrapper>(
            storage, text, static_cast<int32_t>(std::strlen(text)));
    }

    std::mutex mutex_;
    std::unordered_map<std::type_index, impl::NKASCIIWrapper*> names_;
};

impl::NKASCIIWrapper* NameOf(const std::type_info& type) {
    // Never destroyed: names are asked for from destructors and at-exit handlers too.
    static ClassNameTable* table = new ClassNameTable();
    try {
        return table->NameOf(type);
    } catch (const std::bad_alloc&) {
        return data::MakeLiteral("<unknown class>");
    }
}

} // namespace

data::INKString* ClassName(const INKType* object) {
    // A null object gets a literal, because typeid on a dereferenced null polymorphic pointer
    // throws bad_typeid.
    return object == nullptr ? data::MakeLiteral("<nullptr>") : NameOf(typeid(*object));
}

data::INKString* ClassName(const base::INKException& exception) {
    return NameOf(typeid(exception));
}

data::INKString* ClassName(const std::exception& exception) {
    // typeid of a polymorphic reference yields its dynamic type, so the most-derived exception
    // class is named.
    return NameOf(typeid(exception));
}

data::INKString* ClassNameOfType(const std::type_info& type) {
    return NameOf(type);
}

const char* ClassNameText(const std::type_info& type) {
    // This answers the C text of the cached name, or of the fallback literal when making the name
    // ran out of memory.
    return NameOf(type)->Text();
}

} // namespace nkfoundation
