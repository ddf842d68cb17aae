/*
 * Writes zip packages for tests. manifestJson builds the manifest text through quoted,
 * writePackage pairs it with a README, and writeZip deflates each entry through Poco's Compress
 * into a truncated file. Entries come from a std::map, so their archive order is name order.
 */
#include "KitroCoreTestKit/PackageWriter.h"

#include <Poco/DateTime.h>
#include <Poco/Zip/Compress.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kitro_core_testkit {
namespace {

// Enough JSON escaping for the texts tests put into manifests.
std::string quoted(const std::string& text) {
    // Escapes only '"' and '\\'; control characters pass through unescaped, which is enough only
    // for plain test texts.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

} // namespace

void writeZip(const std::filesystem::path& file, const PackageEntries& entries) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
    // The true argument tells Poco the output stream can seek, which a file stream can.
    Poco::Zip::Compress zip(out, true);
    for (const auto& [name, content] : entries) {
        std::istringstream in(content);
        // Poco::DateTime() is the current time, so entry timestamps differ from run to run.
        zip.addFile(in, Poco::DateTime(), name, Poco::Zip::ZipCommon::CM_DEFLATE);
    }
    // Closing writes the central directory. The flush then surfaces any write failure that the
    // stream held back.
    zip.close();
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

std::string manifestJson(const std::string& name, const std::string& version,
                         const std::string& productName, const std::string& productDisplayName,
                         const std::string& productVersion) {
    std::string json = "{\"name\": " + quoted(name) + ", \"version\": " + quoted(version);
    // The product object is written only when productName is non-empty; its other two fields are
    // then written even when empty.
    if (!productName.empty()) {
        json += ", \"product\": {\"name\": " + quoted(productName) +
                ", \"displayName\": " + quoted(productDisplayName) +
                ", \"version\": " + quoted(productVersion) + "}";
    }
    return json + "}";
}

void writePackage(const std::filesystem::path& file, const std::string& manifest) {
    writeZip(file, {{"manifest.json", manifest}, {"README.txt", "An extension for tests.\n"}});
}

} // namespace kitro_core_testkit
