// Programs that load the library at run time find it by absolute path beside themselves and
// resolve every function by name; nothing else leaves the library.
#include "orvex_melq.h"
#include "orvex_melq_fixture/TemporaryStore.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace orvex_melq::test {
namespace {

// Owns one dlopen handle and closes it on destruction; copying is deleted so the handle is closed
// only once.
class LoadedLibrary {
public:
    explicit LoadedLibrary(const std::string& path)
        : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~LoadedLibrary() {
        if (handle_)
            dlclose(handle_);
    }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;
    bool loaded() const { return handle_ != nullptr; }
    template <typename Function>
    Function function(const char* name) const {
        // dlsym gives null for an unknown name, so the returned pointer is null then.
        return reinterpret_cast<Function>(dlsym(handle_, name));
    }
    void* symbol(const char* name) const { return dlsym(handle_, name); }

private:
    void* handle_;
};

TEST(RunTimeLoading, EveryFunctionResolvesByNameFromTheOutputFolder) {
    // A path containing a slash is opened as given, without the loader's search path.
    const LoadedLibrary library(std::string(std::getenv("KITRO_BIN_DIR")) + "/liborvex_melq.so");
    ASSERT_TRUE(library.loaded()) << dlerror();
    for (const char* name :
         {"pcdOpenSessionNoCreate", "pcdCloseSession", "pcdGetDomainDataSubdomains",
          "pcdGetDomainDataKeys", "pcdGetDomainData", "pcdSetDomainData", "pcdRemoveDomainData",
          "melqOpenSession", "melqCloseSession", "melqGetCollectionPayloads",
          "melqGetPayloadDataKeys", "melqGetPayloadData", "melqGetPayloads", "melqGetLastModTime",
          "pcdGetLastModTime", "pdbGetAppLaunchPath", "mdbCloseSession", "pdbCloseSession"})
        EXPECT_NE(library.symbol(name), nullptr) << name;
    // An internal C++ symbol of the library must not be visible.
    EXPECT_EQ(library.symbol("_ZN10orvex_melq15SessionRegistry8instanceEv"), nullptr)
        << "C++ internals stay inside";

    fixture::TemporaryStore store;
    store.addApplicationEntry("kitro-7.0", {{"Path", "/opt/kitro"}});
    // The calls go only through pointers cast to the header's function types, as a program loading
    // the library at run time would make them.
    const auto open = library.function<pcdOpenSessionNoCreate_t>("pcdOpenSessionNoCreate");
    const auto getData = library.function<pcdGetDomainData_t>("pcdGetDomainData");
    const auto close = library.function<pcdCloseSession_t>("pcdCloseSession");
    void* session = nullptr;
    ASSERT_EQ(open(&session, 1), ORVEX_MELQ_OK);
    const char* path = nullptr;
    EXPECT_EQ(getData(session, 1, "/orvex/hopline/kitro-7.0", "Path", &path), ORVEX_MELQ_OK);
    EXPECT_STREQ(path, "/opt/kitro");
    EXPECT_EQ(close(session), ORVEX_MELQ_OK);
}

} // namespace
} // namespace orvex_melq::test
