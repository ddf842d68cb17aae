// A script-interface library loaded the way the script host loads it: by absolute path, its entry
// points checked for its form, its request functions called with tagged records. The library is
// never unloaded.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillo_host {

// One argument of a request call: a string (type 4) or any other typed number.
struct HostArgument {
    static HostArgument text(std::string value) { return {true, std::move(value), 0}; }
    static HostArgument number(int64_t value) { return {false, {}, value}; }

    bool isString;
    std::string string;
    int64_t integer;
};

// Ways a raw call may break the usual calling convention, for tests of argument checks.
struct CallShape {
    std::optional<int64_t> countOverride; // argument count passed in place of the real one
    bool nullArguments = false;           // pass a null argument array
    bool nullResult = false;              // pass a null result record
};

struct CallOutcome {
    int64_t rc = 0;
    std::optional<std::string> reply; // the result text, when the call wrote one
};

class ScriptLibrary {
public:
    // Loads the library at `path` and checks its entry points; on failure returns null and
    // describes why in `error`.
    static std::unique_ptr<ScriptLibrary> load(const std::string& path, std::string& error);

    virtual ~ScriptLibrary() = default;

    // Whether this is the single-library form (no host entry points, 32-bit record fields).
    virtual bool isSingleLibrary() const = 0;

    // Calls one of the six request functions; a reply is copied out and released. Returns
    // nullopt for a name that is not a request function.
    virtual std::optional<CallOutcome> call(const std::string& function,
                                            const std::vector<HostArgument>& arguments,
                                            const CallShape& shape = {}) = 0;

    // Tells the library that the host is done with it (QLTerminate, where it exists).
    virtual void terminate() = 0;
};

} // namespace quillo_host
