/*
 * Opens a zip extension package, checks it and unpacks it within PackageLimits. The constructor
 * checks the first local header signature and runs walkArchiveRecords over the raw stream. It then
 * lets Poco index the archive and reads manifest.json through readEntry into the Manifest.
 * extractTo first runs checkEntries over every name and declared size, then streams each entry
 * through copyBounded, all entries drawing on one byte budget. stream_ is shared by the index and
 * every entry read, so its state is cleared before each new ZipInputStream.
 */
#include "Package.h"

#include "ArchiveWalk.h"
#include "CoreError.h"
#include "KitroCoreLib/KitroCoreLib.h"
#include "ZipSignatures.h"

#include <Poco/Exception.h>
#include <Poco/Zip/ZipArchive.h>
#include <Poco/Zip/ZipStream.h>

#include <algorithm>
#include <sstream>

namespace kitro_core {
namespace {

// Caps the bytes read from manifest.json through readEntry.
constexpr uint64_t kMaxManifestBytes = 64 * 1024;
// As long as a file name may be, so that every entry can be written as it is named.
constexpr std::size_t kMaxEntryNameBytes = 255;

// Copies at most `limit` bytes from `in` to `out`; throws when more are left.
uint64_t copyBounded(std::istream& in, std::ostream& out, uint64_t limit) {
    char buffer[64 * 1024];
    uint64_t copied = 0;
    while (in) {
        in.read(buffer, sizeof buffer);
        const auto got = static_cast<uint64_t>(in.gcount());
        // A short final read sets eof and fail but still reports its bytes, which are written
        // before the loop ends; only a zero count stops it early.
        if (got == 0) {
            break;
        }
        copied += got;
        // The check comes before the write, so nothing past the limit reaches out: with limit 10
        // and a 16-byte entry, the first read gets 16, throws, and writes nothing.
        if (copied > limit) {
            throw CoreError(KITRO_E_PACKAGE_TOO_LARGE, "package unpacks to too many bytes");
        }
        out.write(buffer, static_cast<std::streamsize>(got));
    }
    // bad() marks a real read error, unlike the eof and fail that a normal end leaves behind.
    if (in.bad()) {
        throw CoreError(KITRO_E_PACKAGE_INVALID, "package entry cannot be read");
    }
    return copied;
}

// Creates `folder` and its parents below the extraction folder. That folder starts empty and
// only this package writes to it, so a file in the way was made by another of its entries.
void makeFolders(const std::filesystem::path& folder, const std::string& entryName) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // These codes mean a file entry already occupies a component of the folder's path.
    if (error == std::errc::file_exists || error == std::errc::not_a_directory) {
        throw CoreError(KITRO_E_PACKAGE_INVALID, "package entries collide at " + entryName);
    }
    if (error) {
        throw CoreError(KITRO_E_STORE, "cannot create " + folder.string());
    }
}

} // namespace

// getline splits on '/', so "a//b" yields an empty part and is refused, while a trailing slash as
// in "dir/" yields no extra part and folder entries pass.
bool Package::isSafeEntryName(const std::string& name) {
    if (name.empty() || name.size() > kMaxEntryNameBytes || name.front() == '/' ||
        name.find('\\') != std::string::npos) {
        return false;
    }
    std::istringstream parts(name);
    std::string part;
    while (std::getline(parts, part, '/')) {
        const bool control = std::any_of(
            part.begin(), part.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
        if (part.empty() || part == "." || part == ".." || control) {
            return false;
        }
    }
    return true;
}

Package::Package(const std::filesystem::path& file, const PackageLimits& limits)
    : file_(file), limits_(limits) {
    std::error_code error;
    // The error_code overload returns false rather than throwing, so a missing file and an
    // unreadable path both become KITRO_E_PACKAGE_NOT_FOUND.
    if (!std::filesystem::is_regular_file(file_, error)) {
        throw CoreError(KITRO_E_PACKAGE_NOT_FOUND, "no package file at " + file_.string());
    }
    stream_.open(file_, std::ios::binary);
    if (!stream_) {
        throw CoreError(KITRO_E_PACKAGE_NOT_FOUND, "package cannot be opened: " + file_.string());
    }
    // The archive reader skips what it does not recognise, so look for a zip's first entry.
    char signature[4] = {};
    stream_.read(signature, sizeof signature);
    if (std::string_view(signature, sizeof signature) != zip_signature::kLocalHeader) {
        throw CoreError(KITRO_E_PACKAGE_INVALID, "not a zip archive: " + file_.string());
    }
    // Runs on the raw stream before Poco indexes it, so its refusals, including too many entries,
    // come first.
    walkArchiveRecords(stream_, limits_);
    try {
        archive_ = std::make_unique<Poco::Zip::ZipArchive>(stream_);
    } catch (const Poco::Exception& e) {
        throw CoreError(KITRO_E_PACKAGE_INVALID, "not a zip archive: " + e.displayText());
    }
    // The lookup is by exact name, so only a manifest.json at the archive's root counts.
    if (archive_->findHeader(kManifestFileName) == archive_->headerEnd()) {
        throw CoreError(KITRO_E_MANIFEST_INVALID, "package has no manifest.json at its root");
    }
    manifestText_ = readEntry(kManifestFileName, kMaxManifestBytes);
    manifest_ = parseManifest(manifestText_);
}

Package::~Package() = default;

// The header found is dereferenced without a check, so name must be in the archive; the
// constructor confirms this before its only call.
std::string Package::readEntry(const std::string& name, uint64_t limit) {
    const auto header = archive_->findHeader(name);
    std::ostringstream out;
    try {
        // Earlier reads may leave eof or fail set on stream_; clearing them lets the new
        // ZipInputStream seek and read.
        stream_.clear();
        Poco::Zip::ZipInputStream in(stream_, header->second, true);
        copyBounded(in, out, limit);
    } catch (const Poco::Exception& e) {
        throw CoreError(KITRO_E_PACKAGE_INVALID, name + " cannot be read: " + e.displayText());
    }
    return out.str();
}

// Stops at the first unsafe name or as soon as the running total of declared sizes passes the
// limit, before any file is created.
void Package::checkEntries() const {
    uint64_t declaredBytes = 0;
    for (auto it = archive_->headerBegin(); it != archive_->headerEnd(); ++it) {
        if (!isSafeEntryName(it->first)) {
            throw CoreError(KITRO_E_PACKAGE_INVALID, "unsafe entry name in package: " + it->first);
        }
        declaredBytes += it->second.getUncompressedSize();
        if (declaredBytes > limits_.maxUnpackedBytes) {
            throw CoreError(KITRO_E_PACKAGE_TOO_LARGE, "package declares too many bytes");
        }
    }
}

void Package::extractTo(const std::filesystem::path& destination) {
    checkEntries();
    // Each entry may use only what the previous ones left: with a 1 GiB limit and entries of 600
    // MiB and 500 MiB, the second stops after 424 MiB. Subtracting never wraps, because
    // copyBounded never returns more than it was given.
    uint64_t budget = limits_.maxUnpackedBytes;
    for (auto it = archive_->headerBegin(); it != archive_->headerEnd(); ++it) {
        const std::string& name = it->first;
        const std::filesystem::path target = destination / name;
        if (it->second.isDirectory()) {
            makeFolders(target, name);
            continue;
        }
        makeFolders(target.parent_path(), name);
        // A folder already at the target means an earlier entry made a folder under this name.
        if (std::filesystem::is_directory(target)) {
            throw CoreError(KITRO_E_PACKAGE_INVALID, "package entries collide at " + name);
        }
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        if (!out) {
            throw CoreError(KITRO_E_STORE, "cannot write " + target.string());
        }
        try {
            stream_.clear();
            Poco::Zip::ZipInputStream in(stream_, it->second, true);
            budget -= copyBounded(in, out, budget);
        } catch (const Poco::Exception& e) {
            throw CoreError(KITRO_E_PACKAGE_INVALID, name + " cannot be read: " + e.displayText());
        }
        // A failed flush reports bytes the stream could not write; out is closed at the end of the
        // iteration.
        if (!out.flush()) {
            throw CoreError(KITRO_E_STORE, "cannot write " + target.string());
        }
    }
}

} // namespace kitro_core
