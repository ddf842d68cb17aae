// Stands in for the product's desktop application in launch tests: writes the arguments it got
// (one per line) to the file named by KITROCMD_PROBE_OUTPUT, all at once, and the name it was
// started under (its argv[0]) to that file's name with ".name" added, before it.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    const char* output = std::getenv("KITROCMD_PROBE_OUTPUT");
    if (output == nullptr) {
        return 1;
    }
    std::ofstream(std::string(output) + ".name", std::ios::trunc) << argv[0];
    const std::string partial = std::string(output) + ".partial";
    {
        std::ofstream file(partial, std::ios::trunc);
        file << argc - 1 << '\n';
        for (int index = 1; index < argc; ++index) {
            file << '[' << argv[index] << "]\n";
        }
    }
    return std::rename(partial.c_str(), output) == 0 ? 0 : 1;
}
