// Packages as common zip writers make them install: deflated and stored entries, entries whose
// sizes follow their data, zip64 extra fields and zip64 end records. Info-ZIP's zip and Python's
// zipfile are installed by scripts/bootstrap.
#include "CoreLibFixture.h"
#include "RunProgram.h"
#include "ZipBytes.h"

#include "KitroCoreTestKit/PackageWriter.h"

#include <fstream>

namespace fs = std::filesystem;

namespace {

// Python's zipfile writing to the file named first, or to standard output when that is "-",
// where it cannot seek back and so writes every entry's sizes after its data.
constexpr const char* kPythonWriter = R"(
import sys, zipfile
target, manifest, data = sys.argv[1:4]
out = sys.stdout.buffer if target == "-" else target
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
    archive.write(manifest, "manifest.json")
    archive.write(data, "stored/data.bin", compress_type=zipfile.ZIP_STORED)
    with archive.open("streamed/data.bin", "w", force_zip64=True) as entry:
        entry.write(open(data, "rb").read())
)";

struct Writer {
    const char* what;
    std::string program;
    std::vector<std::string> arguments;
    // Where the package comes from: the file the writer wrote, or its standard output.
    bool toStandardOutput;
    // A file the package holds besides its manifest.
    const char* entry;
};

} // namespace

TEST_F(CoreLibTest, PackagesOfCommonZipWritersInstall) {
    const fs::path manifest = root_ / "manifest.json";
    std::ofstream(manifest) << kitro_core_testkit::manifestJson("Written", "1");
    // Content that holds a zip64 end record's bytes and compresses well.
    const fs::path data = root_ / "data.bin";
    std::ofstream(data, std::ios::binary)
        << std::string(5000, 'k') + zip64RecordClaimingExabytes() + std::string(5000, 'q');
    const std::string package = (root_ / "packages" / "written.qpak").string();

    const Writer writers[] = {
        {"zip, deflated", "zip", {"-q", "-j", package, manifest, data}, false, "data.bin"},
        {"zip, stored", "zip", {"-q", "-j", "-0", package, manifest, data}, false, "data.bin"},
        {"zip, an entry from standard input with its sizes after its data",
         "zip",
         {"-q", "-j", "-", manifest, "-"},
         true,
         "-"},
        {"python zipfile",
         "python3",
         {"-c", kPythonWriter, package, manifest, data},
         false,
         "streamed/data.bin"},
        {"python zipfile, streamed",
         "python3",
         {"-c", kPythonWriter, "-", manifest, data},
         true,
         "streamed/data.bin"},
        {"kitro-core-pack",
         builtProgram("kitro-core-pack"),
         {package, manifest, "packed/data.bin=" + data.string()},
         false,
         "packed/data.bin"},
    };
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.what);
        fs::remove(package);
        const ProgramRun run = runProgram(writer.program, writer.arguments, data);
        ASSERT_EQ(run.exitCode, 0) << writer.program << " is missing or failed";
        if (writer.toStandardOutput) {
            std::ofstream(package, std::ios::binary) << run.output;
        }
        const int32_t handle = install(package);
        EXPECT_EQ(versionOf(handle), "1");
        EXPECT_EQ(fs::file_size(userStore_ / "Written" / "content" / writer.entry),
                  fs::file_size(data));
    }
}
