// A private folder for the files a fuzz target hands to the code under test: made at first use
// (see newScratchFolder), emptied between inputs on request, removed with its contents at exit.
#pragma once

#include "FuzzScratchPath.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz_support {

class FuzzScratchFolder {
public:
    // The folder's path; the first call makes it.
    static const std::string& Path() { return Instance().m_sPath; }

    // Writes a fuzz input as the whole of the file sName inside the folder: its path, or an empty
    // text when it could not be written.
    static std::string WriteFile(const std::string& sName, const uint8_t* pData, size_t uiSize) {
        const std::string sFile = Path() + "/" + sName;
        FILE* pFile = std::fopen(sFile.c_str(), "wb");
        if (pFile == nullptr) {
            return std::string();
        }
        // The replay driver hands an empty input over as a null pointer.
        const bool bWritten = uiSize == 0 || std::fwrite(pData, 1, uiSize, pFile) == uiSize;
        return std::fclose(pFile) == 0 && bWritten ? sFile : std::string();
    }

    // Removes everything inside the folder, which stays.
    static void Empty() {
        std::error_code tError;
        for (const auto& tEntry : std::filesystem::directory_iterator(Path(), tError)) {
            std::filesystem::remove_all(tEntry.path(), tError);
        }
    }

private:
    FuzzScratchFolder() : m_sPath(newScratchFolder("fuzz-scratch")) {
        if (m_sPath.empty()) {
            std::abort();
        }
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
