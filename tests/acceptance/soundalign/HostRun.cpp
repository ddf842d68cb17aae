/*
 * Launches quillo_host through posix_spawn, one process per call, inside a fresh temporary folder
 * that HostTest::SetUp creates and TearDown deletes. The child's standard output and error go to
 * files in that folder, and they are read back once the process has ended. The binary and both
 * library forms are found under KITRO_BIN_DIR, and the clips under SOUNDALIGN_TEST_MEDIA_DIR.
 * JsonReplies and CountOf parse what the host printed, and RunScript writes a script file and
 * passes it to RunHost. Both depend on SetUp having set the private folder first.
 */
#include "HostRun.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

// environ is the POSIX list of this process's variables, copied to build the child's environment.
extern char** environ;

namespace soundalign_acceptance {
namespace {

// Bounds every host run, so that a hang fails the test instead of stalling the suite.
constexpr const char* kHostTimeoutSeconds = "120";

std::string BinaryFolder() {
    // An unset KITRO_BIN_DIR gives an empty folder, so the paths built from it start at the root,
    // as in "/quillo_host".
    const char* folder = std::getenv("KITRO_BIN_DIR");
    return folder != nullptr ? folder : "";
}

// The environment of the host: ours, with the temporary and home folders made private.
std::vector<std::string> HostEnvironment(const std::string& folder) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        // rfind at position 0 is a prefix test; the inherited TMPDIR and HOME are dropped so each
        // appears once, pointing at the test's folder.
        if (variable.rfind("TMPDIR=", 0) != 0 && variable.rfind("HOME=", 0) != 0) {
            environment.push_back(variable);
        }
    }
    environment.push_back("TMPDIR=" + folder);
    environment.push_back("HOME=" + folder);
    return environment;
}

// The pointers point into the strings of `texts`, which must stay alive and unchanged until the
// spawn; the trailing nullptr ends the list as posix_spawn requires for argv and envp.
std::vector<char*> PointerList(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

// Tracks brace depth outside strings and parses each span from an outermost '{' to its matching
// '}'; a backslash inside a string skips the next character so an escaped quote does not end it.
// Quotes at depth 0 are ignored, so text between objects cannot open a string. "rc=0\n{"a":"}"}\n"
// yields the single object {"a":"}"}, and a span that fails to parse gives an empty object.
std::vector<QJsonObject> JsonReplies(const std::string& text) {
    std::vector<QJsonObject> replies;
    int depth = 0;
    bool inString = false;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"' && depth > 0) {
            inString = true;
        } else if (c == '{') {
            if (depth++ == 0) {
                start = i;
            }
        } else if (c == '}' && depth > 0 && --depth == 0) {
            const QByteArray json = QByteArray::fromStdString(text.substr(start, i - start + 1));
            replies.push_back(QJsonDocument::fromJson(json).object());
        }
    }
    return replies;
}

std::string JsonList(const std::vector<std::string>& paths) {
    QJsonArray array;
    for (const std::string& path : paths) {
        array.append(QString::fromStdString(path));
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString();
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

bool FileExists(const std::string& path) {
    return std::filesystem::exists(path);
}

size_t CountOf(const std::string& text, const std::string& needle) {
    size_t count = 0;
    // The search resumes after the whole match, so overlapping matches are not counted: "aaaa"
    // holds "aa" twice.
    for (size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

void HostTest::SetUp() {
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern =
        std::string(temporary != nullptr ? temporary : "/tmp") + "/soundalign-acceptance-XXXXXX";
    // mkdtemp replaces the six X's in place and creates the folder for its owner only; on failure
    // ASSERT_NE ends SetUp and folder_ stays empty.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
}

void HostTest::TearDown() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of teardown.
    std::filesystem::remove_all(folder_, ignored);
}

std::string HostTest::PrivatePath(const std::string& name) const {
    return folder_ + "/" + name;
}

std::string HostTest::MediaPath(const std::string& name) {
    return std::string(SOUNDALIGN_TEST_MEDIA_DIR) + "/" + name;
}

std::string HostTest::CopyOfMedia(const std::string& name, const std::string& copyName) const {
    const std::string copy = PrivatePath(copyName.empty() ? name : copyName);
    std::filesystem::copy_file(MediaPath(name), copy);
    return copy;
}

std::string HostTest::ThreeLibraryForm() {
    return BinaryFolder() + "/libSoundalignQuilloInterface.so";
}

std::string HostTest::SingleLibraryForm() {
    return BinaryFolder() + "/libsoundalign_quillo_interface.so";
}

HostRun HostTest::RunHost(const std::vector<std::string>& arguments,
                          const std::string& library) const {
    // The host's own options come first, then the caller's arguments; --timeout limits how long
    // the host itself may run.
    std::vector<std::string> argv = {BinaryFolder() + "/quillo_host", "--library", library,
                                     "--timeout", kHostTimeoutSeconds};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment = HostEnvironment(folder_);
    std::vector<char*> argvPointers = PointerList(argv);
    std::vector<char*> environmentPointers = PointerList(environment);

    const std::string outPath = PrivatePath("host.out");
    const std::string errPath = PrivatePath("host.err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file actions run in the child before exec: stdin reads nothing, and stdout and stderr
    // truncate private files so that output from an earlier run in the same test is replaced.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The child starts in the private folder, so relative paths given to the host resolve there;
    // addchdir_np is a glibc extension.
    posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
    pid_t child = -1;
    // posix_spawn does not search PATH, so argv[0] must be the full path; it returns an error
    // number instead of setting errno.
    const int spawned = ::posix_spawn(&child, argvPointers[0], &actions, nullptr,
                                      argvPointers.data(), environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);

    HostRun run;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return run;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A death by signal is reported as 128 plus the signal number, so SIGKILL (9) gives 137, which
    // keeps it apart from an ordinary exit code.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The files are read only after waitpid has returned, when the child can no longer write to
    // them.
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    return run;
}

HostRun HostTest::RunScript(const std::vector<std::string>& lines,
                            const std::string& library) const {
    const std::string scriptPath = PrivatePath("host.script");
    // The stream is closed before the host starts so that every line has reached the file.
    std::ofstream script(scriptPath);
    for (const std::string& line : lines) {
        script << line << '\n';
    }
    script.close();
    return RunHost({"script", scriptPath}, library);
}

} // namespace soundalign_acceptance
