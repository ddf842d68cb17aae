// kitro-core-pack: writes an extension package for tests and demos.
//
//   kitro-core-pack <package> <manifest.json> [<archive name>=<file>]...
//
// The manifest file becomes "manifest.json" at the archive's root; each further argument adds
// one file under the given archive name.
#include "KitroCoreTestKit/PackageWriter.h"

#include <fstream>
#include <iostream>
#include <sstream>

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: kitro-core-pack <package> <manifest.json> [<name>=<file>]...\n";
        return 2;
    }
    try {
        kitro_core_testkit::PackageEntries entries{{"manifest.json", readFile(argv[2])}};
        for (int i = 3; i < argc; ++i) {
            const std::string argument = argv[i];
            const size_t equals = argument.find('=');
            if (equals == std::string::npos || equals == 0) {
                std::cerr << "kitro-core-pack: expected <name>=<file>, got " << argument << "\n";
                return 2;
            }
            entries[argument.substr(0, equals)] = readFile(argument.substr(equals + 1));
        }
        kitro_core_testkit::writeZip(argv[1], entries);
    } catch (const std::exception& error) {
        std::cerr << "kitro-core-pack: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
