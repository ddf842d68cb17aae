/*
 * Loads a script-interface library with dlopen and wraps it in a ScriptLibraryOf that matches its
 * form. load picks the form by whether QLInitialize is exported. The host-entry-point form must
 * export all four entry points, announce exactly the expected function list and report the
 * expected version; it uses long-width records released with QLFreeMem. The single form must
 * export none of them and uses 32-bit records released with free. Both forms must export all six
 * request functions, which are kept in a map by name for call to look up.
 */
#include "ScriptLibrary.h"

#include "quillo_interface/QuilloAbi.h"

#include <dlfcn.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <map>

namespace quillo_host {
namespace {

// call accepts only these six names, and requestFunctions requires every one, so a missing symbol
// fails the load.
constexpr std::array<const char*, 6> kRequestFunctions = {"InitializeSoundalign",
                                                          "GetMediaInfo",
                                                          "PollForGetMediaInfoResult",
                                                          "SynchronizeVideosAsync",
                                                          "PollForSynchronizeVideosProgress",
                                                          "PollForSynchronizeVideosResult"};

// One form must export all four of these and the other none.
constexpr std::array<const char*, 4> kHostEntryPoints = {"QLInitialize", "QLGetVersion",
                                                         "QLTerminate", "QLFreeMem"};

// The list QLInitialize must announce, and the interface version the host speaks.
constexpr const char* kExpectedFunctionList =
    "GetMediaInfo,InitializeSoundalign,SynchronizeVideosAsync,PollForSynchronizeVideosResult,"
    "PollForSynchronizeVideosProgress,PollForGetMediaInfoResult";
constexpr long kExpectedVersion = 5;

using ReleaseFunction = void (*)(void*);

// The calls of one library form, whose records differ in the width of type and filler.
template <typename Record, typename Long>
class ScriptLibraryOf final : public ScriptLibrary {
public:
    using RequestFunction = Long (*)(Record*, Long, Record*);

    // terminateFunction is null for the single form, and terminate checks for that.
    ScriptLibraryOf(std::map<std::string, RequestFunction> functions, ReleaseFunction release,
                    void (*terminateFunction)(), bool single)
        : functions_(std::move(functions)), release_(release),
          terminateFunction_(terminateFunction), single_(single) {}

    bool isSingleLibrary() const override { return single_; }

    std::optional<CallOutcome> call(const std::string& function,
                                    const std::vector<HostArgument>& arguments,
                                    const CallShape& shape) override {
        const auto found = functions_.find(function);
        if (found == functions_.end()) {
            return std::nullopt;
        }
        std::vector<Record> records;
        records.reserve(arguments.size());
        for (const HostArgument& argument : arguments) {
            Record record{};
            // String records point into the caller's HostArgument strings without copying, so they
            // stay valid only for this call.
            if (argument.isString) {
                record.value.string = const_cast<char*>(argument.string.c_str());
                record.type = QL_TYPE_STRING;
            } else {
                record.value.integer = argument.integer;
                record.type = 1;
            }
            records.push_back(record);
        }
        // The result is zero-initialised, so when the function writes nothing, or a null result is
        // passed, the type check below finds no string and no reply is set.
        Record result{};
        // The count defaults to the number of records; an override is cast to Long, so in the
        // 32-bit form a value beyond the int32 range is narrowed.
        const Long count =
            static_cast<Long>(shape.countOverride.value_or(static_cast<int64_t>(records.size())));
        // With nullArguments a null array is passed even when there are records.
        Record* argumentArray = shape.nullArguments ? nullptr : records.data();

        CallOutcome outcome;
        outcome.rc = found->second(argumentArray, count, shape.nullResult ? nullptr : &result);
        // The reply is copied before it is released, through QLFreeMem or free depending on the
        // form.
        if (result.type == QL_TYPE_STRING && result.value.string != nullptr) {
            outcome.reply = std::string(result.value.string);
            release_(result.value.string);
        }
        return outcome;
    }

    void terminate() override {
        if (terminateFunction_ != nullptr) {
            terminateFunction_();
        }
    }

private:
    std::map<std::string, RequestFunction> functions_;
    ReleaseFunction release_;
    void (*terminateFunction_)();
    bool single_;
};

// Stops at the first missing symbol and returns an empty map; callers treat an empty map as
// failure, and error names that symbol.
template <typename Record, typename Long>
std::map<std::string, Long (*)(Record*, Long, Record*)> requestFunctions(void* handle,
                                                                         std::string& error) {
    std::map<std::string, Long (*)(Record*, Long, Record*)> functions;
    for (const char* name : kRequestFunctions) {
        void* symbol = ::dlsym(handle, name);
        if (symbol == nullptr) {
            error = std::string("the library does not export ") + name;
            return {};
        }
        functions.emplace(name, reinterpret_cast<Long (*)(Record*, Long, Record*)>(symbol));
    }
    return functions;
}

// All four entry points are checked before any of them is called.
std::unique_ptr<ScriptLibrary> loadWithHostEntryPoints(void* handle, std::string& error) {
    for (const char* name : kHostEntryPoints) {
        if (::dlsym(handle, name) == nullptr) {
            error = std::string("the library does not export ") + name;
            return nullptr;
        }
    }
    auto initialize = reinterpret_cast<const char* (*)()>(::dlsym(handle, "QLInitialize"));
    auto version = reinterpret_cast<long (*)()>(::dlsym(handle, "QLGetVersion"));
    auto terminate = reinterpret_cast<void (*)()>(::dlsym(handle, "QLTerminate"));
    auto freeMem = reinterpret_cast<void (*)(void*)>(::dlsym(handle, "QLFreeMem"));

    // QLInitialize runs before the list and version checks, so it has already been called when a
    // library is rejected; the comparison is exact, including the order of names.
    const char* list = initialize();
    if (list == nullptr || std::strcmp(list, kExpectedFunctionList) != 0) {
        error = std::string("QLInitialize announced an unexpected function list: ") +
                (list != nullptr ? list : "(null)");
        return nullptr;
    }
    if (const long got = version(); got != kExpectedVersion) {
        error = "QLGetVersion answered " + std::to_string(got) + ", expected " +
                std::to_string(kExpectedVersion);
        return nullptr;
    }
    auto functions = requestFunctions<TaggedDataLong_s, long>(handle, error);
    if (functions.empty()) {
        return nullptr;
    }
    return std::make_unique<ScriptLibraryOf<TaggedDataLong_s, long>>(std::move(functions), freeMem,
                                                                     terminate, false);
}

// load reaches this only when QLInitialize is absent, so this loop rejects a library that exports
// any of the other three entry points.
std::unique_ptr<ScriptLibrary> loadSingleLibrary(void* handle, std::string& error) {
    for (const char* name : kHostEntryPoints) {
        if (::dlsym(handle, name) != nullptr) {
            error = std::string("the single library must not export ") + name;
            return nullptr;
        }
    }
    auto functions = requestFunctions<TaggedDataInt32_s, int32_t>(handle, error);
    if (functions.empty()) {
        return nullptr;
    }
    // The single library allocates its replies with malloc.
    return std::make_unique<ScriptLibraryOf<TaggedDataInt32_s, int32_t>>(std::move(functions),
                                                                         &std::free, nullptr, true);
}

} // namespace

// An empty or relative path is rejected before dlopen is tried.
std::unique_ptr<ScriptLibrary> ScriptLibrary::load(const std::string& path, std::string& error) {
    if (path.empty() || path.front() != '/') {
        error = "the library path must be absolute: " + path;
        return nullptr;
    }
    // RTLD_NODELETE: the host never unloads the library, not even at exit.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        // dlerror's text is used when present, otherwise the path itself.
        const char* why = ::dlerror();
        error = std::string("cannot load the library: ") + (why != nullptr ? why : path);
        return nullptr;
    }
    // The form shows in its entry points: only the three-library form has QLInitialize.
    if (::dlsym(handle, "QLInitialize") != nullptr) {
        return loadWithHostEntryPoints(handle, error);
    }
    return loadSingleLibrary(handle, error);
}

} // namespace quillo_host
