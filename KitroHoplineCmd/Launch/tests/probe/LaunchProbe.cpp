// A program that tests start: it records the folder it runs in and its arguments, each ended by a
// zero byte, in the file that LAUNCH_PROBE_OUT names (written aside, then renamed, so a reader
// sees all of it or nothing).
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* out = std::getenv("LAUNCH_PROBE_OUT");
    if (out == nullptr) {
        return 2;
    }
    char folder[PATH_MAX];
    if (::getcwd(folder, sizeof folder) == nullptr) {
        return 3;
    }
    std::string record(folder);
    record.push_back('\0');
    for (int i = 0; i < argc; ++i) {
        record.append(argv[i]);
        record.push_back('\0');
    }
    const std::string aside = std::string(out) + ".part";
    std::FILE* file = std::fopen(aside.c_str(), "wb");
    if (file == nullptr) {
        return 4;
    }
    const bool written = std::fwrite(record.data(), 1, record.size(), file) == record.size();
    if (std::fclose(file) != 0 || !written || std::rename(aside.c_str(), out) != 0) {
        return 5;
    }
    return 0;
}
