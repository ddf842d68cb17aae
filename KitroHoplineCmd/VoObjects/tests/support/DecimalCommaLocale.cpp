#include "DecimalCommaLocale.h"

#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

extern char** environ;

namespace voobjects_test {

namespace {

// Installed locales that write numbers with a decimal comma.
const char* const kInstalledCommaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8",
                                              "fr_FR.utf8",  "de_DE",      "fr_FR"};

// A locale of the numeric category only, enough for the conversions under test.
constexpr const char* kPrivateLocaleName = "decimalcomma";
constexpr const char* kPrivateLocaleSource = "LC_NUMERIC\n"
                                             "decimal_point \",\"\n"
                                             "thousands_sep \".\"\n"
                                             "grouping 3;3\n"
                                             "END LC_NUMERIC\n";

bool usesDecimalComma() {
    const std::lconv* conventions = std::localeconv();
    return conventions != nullptr && std::strcmp(conventions->decimal_point, ",") == 0;
}

bool setNumericLocale(const char* name) {
    return std::setlocale(LC_NUMERIC, name) != nullptr && usesDecimalComma();
}

// Runs `arguments` (the program looked up in PATH) quietly and waits for it; its exit code is
// not looked at, since localedef complains about the categories the source leaves out.
void runQuietly(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& word : arguments) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    ::posix_spawn_file_actions_destroy(&actions);
}

} // namespace

DecimalCommaLocale::DecimalCommaLocale() {
    for (const char* name : kInstalledCommaLocales) {
        if (setNumericLocale(name)) {
            active_ = true;
            return;
        }
    }
    active_ = buildPrivateLocale();
}

bool DecimalCommaLocale::buildPrivateLocale() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base == '/' ? base : "/tmp") + "/comma-locale-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        return false;
    }
    folder_ = pattern;
    const std::string source = folder_ + "/source";
    std::ofstream(source) << kPrivateLocaleSource;
    runQuietly({"localedef", "-c", "-i", source, "-f", "ANSI_X3.4-1968",
                folder_ + "/" + kPrivateLocaleName});
    // The locale is looked for in LOCPATH only while it is being loaded.
    const char* previous = std::getenv("LOCPATH");
    const std::string saved = previous != nullptr ? previous : "";
    ::setenv("LOCPATH", folder_.c_str(), 1);
    const bool loaded = setNumericLocale(kPrivateLocaleName);
    if (previous != nullptr) {
        ::setenv("LOCPATH", saved.c_str(), 1);
    } else {
        ::unsetenv("LOCPATH");
    }
    return loaded;
}

DecimalCommaLocale::~DecimalCommaLocale() {
    std::setlocale(LC_NUMERIC, "C");
    if (!folder_.empty()) {
        ::nftw(
            folder_.c_str(),
            [](const char* entry, const struct stat*, int, struct FTW*) { return ::remove(entry); },
            16, FTW_DEPTH | FTW_PHYS);
    }
}

} // namespace voobjects_test
