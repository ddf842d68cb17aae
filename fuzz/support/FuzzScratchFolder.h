// A private folder for the files a fuzz target hands to the code under test: made in the
// temporary folder at first use, emptied between inputs on request, removed with its contents at
// exit.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz_support {

class FuzzScratchFolder {
public:
    // The folder's path; the first call makes it (TMPDIR, or /tmp).
    static const std::string& Path() { return Instance().m_sPath; }

    // Removes everything inside the folder, which stays.
    static void Empty() {
        std::error_code tError;
        for (const auto& tEntry : std::filesystem::directory_iterator(Path(), tError)) {
            std::filesystem::remove_all(tEntry.path(), tError);
        }
    }

private:
    FuzzScratchFolder() {
        const char* pszTemporary = std::getenv("TMPDIR");
        std::string sTemplate =
            std::string(pszTemporary != nullptr ? pszTemporary : "/tmp") + "/fuzz-scratch-XXXXXX";
        if (mkdtemp(sTemplate.data()) == nullptr) {
            std::abort();
        }
        m_sPath = sTemplate;
    }
    ~FuzzScratchFolder() {
        std::error_code tError;
        std::filesystem::remove_all(m_sPath, tError);
    }

    static FuzzScratchFolder& Instance() {
        static FuzzScratchFolder tFolder;
        return tFolder;
    }

    std::string m_sPath;
};

} // namespace fuzz_support
