/*
 * Finds the product's desktop application in the application directory and checks whether a path
 * may be started. The directory connector is made on first use and kept for the context's life. A
 * lookup fills a list of entries, walks it to the first matching specifier and frees the group
 * texts the fill handed over on every return. Path checking follows links and accepts only an
 * absolute path to a regular file.
 */
#include "LaunchContext.h"

#include "CKitro.h"
#include "CoreLibLog.h"

#include "Directory/StandalonePCDConnector.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <exception>

namespace {

// The tool reads the directory as the master instance, collection type 1.
constexpr bool kMaster = true;
constexpr int32_t kCollectionType = 1;

// Deletes the group texts that filling the list handed over.
class GroupTexts {
public:
    GroupTexts() = default;
    GroupTexts(const GroupTexts&) = delete;
    GroupTexts& operator=(const GroupTexts&) = delete;
    // Each pass removes the last element, so nothing shifts, and deletes the pointer it took,
    // until the count reaches zero.
    ~GroupTexts() {
        while (texts.count() > 0) {
            delete texts.removeAt(texts.count() - 1);
        }
    }
    VoObjects::SoVector<VoObjects::SoString> texts;
};

} // namespace

LaunchContext::LaunchContext(const std::string& argument) : arguments_{argument} {}

LaunchContext::~LaunchContext() = default;

VoObjects::Hopline::Standalone::PCDConnector& LaunchContext::connector() {
    if (!connector_) {
        connector_ = std::make_unique<VoObjects::Hopline::Standalone::PCDConnector>(
            kMaster, kCollectionType);
    }
    return *connector_;
}

KitroStatus LaunchContext::findAppPath(std::string& path) {
    try {
        VoObjects::Hopline::Standalone::HLConnectorAppInfoList list;
        GroupTexts groups;
        if (!connector().fillList(list, groups.texts)) {
            return CKitro::kStatusFailed;
        }
        VoObjects::Hopline::HLConnectorAppInfo record;
        // The walk ends when copyAt gives false; the first exact match wins, so any later entry
        // with the same specifier is ignored.
        for (int32_t index = 0; list.copyAt(index, record); ++index) {
            if (record.Specifier == kDesktopSpecifier) {
                path.assign(record.Path.data(), static_cast<std::size_t>(record.Path.length()));
                return 0;
            }
        }
    } catch (const std::exception&) {
        // A directory that cannot be read has no entry to start.
    }
    return CKitro::kStatusFailed;
}

bool LaunchContext::startableExecutable(const std::string& path, std::string& executable) {
    // realpath may write up to PATH_MAX bytes into this buffer.
    char resolved[PATH_MAX];
    struct stat status {};
    if (!path.empty() && path.front() == '/' && ::realpath(path.c_str(), resolved) != nullptr &&
        ::stat(resolved, &status) == 0 && S_ISREG(status.st_mode)) {
        executable = resolved;
        return true;
    }
    if (CoreLibLog::instance().isEnabled(CoreLibLog::kWarning)) {
        CoreLibLog::warning("Not launching \"" + path +
                                "\": not an absolute path to an existing regular file",
                            __FILE__, __LINE__);
    }
    return false;
}
