// Compares a 10 x 10 synchronisation of 10-minute clips through quillo_host and the script
// interface with the time fpcalc takes to fingerprint the same 20 files, one after another, in
// the same run. Prints both times and their ratio; exits 1 when the synchronisation takes more
// than 0.35 times the fpcalc total (the engine fingerprints on every core) or does not find
// every cut. A smaller matrix or shorter clips suit a busy machine.
//
// usage: bench_soundalign_sync [WORK_FOLDER [CLIPS [SECONDS]]]
//        (defaults: a new folder in $TMPDIR, 10 clips a side, 600 s)
#include "platform/ExecutablePath.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kDefaultClipCount = 10;
constexpr int kDefaultClipSeconds = 600;
// Each studio clip starts this far into its native clip.
constexpr int kCutSeconds = 30;
constexpr double kAllowedRatio = 0.35;

// Runs a program (no shell) with its output sent to `outputPath`; its exit code, -1 when it
// could not run or did not exit.
int RunForExitCode(const std::vector<std::string>& arguments, const std::string& outputPath) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        return -1;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Run(const std::vector<std::string>& arguments, const std::string& outputPath = "/dev/null") {
    return RunForExitCode(arguments, outputPath) == 0;
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A non-periodic melody for clip `index`: pitches stepped by products of sines of the step
// number, with rates that differ per clip so that no two clips match.
std::string Melody(int index) {
    const double rate = 3.0 + 0.37 * index;
    std::ostringstream melody;
    melody << "0.5*sin(2*PI*t*220*pow(2,floor(12+11*sin(floor(t*" << rate << ")*1.7)*sin(floor(t*"
           << rate << ")*" << 0.37 + 0.05 * index << "))/12))"
           << "+0.3*sin(2*PI*t*110*pow(2,floor(6+5*sin(floor(t*" << 2.5 + 0.21 * index
           << ")*2.3))/12))";
    return melody.str();
}

std::string JsonList(const std::vector<std::string>& paths) {
    std::string json = "[";
    for (const std::string& path : paths) {
        json += (json.size() > 1 ? ",\"" : "\"") + path + "\"";
    }
    return json + "]";
}

double SecondsOf(const std::chrono::steady_clock::duration& elapsed) {
    return std::chrono::duration<double>(elapsed).count();
}

} // namespace

int main(int argc, char** argv) {
    std::string folder;
    const int clipCount = argc > 2 ? std::atoi(argv[2]) : kDefaultClipCount;
    const int clipSeconds = argc > 3 ? std::atoi(argv[3]) : kDefaultClipSeconds;
    if (clipCount <= 0 || clipSeconds <= 0) {
        std::fprintf(stderr, "usage: %s [WORK_FOLDER [CLIPS [SECONDS]]]\n", argv[0]);
        return 2;
    }
    if (argc > 1) {
        folder = argv[1];
    } else {
        const char* temporary = std::getenv("TMPDIR");
        folder = std::string(temporary != nullptr ? temporary : "/tmp") + "/sync-comparison-XXXXXX";
        if (::mkdtemp(folder.data()) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
    }

    std::vector<std::string> natives;
    std::vector<std::string> studios;
    std::printf("making %d pairs of %d s clips in %s\n", clipCount, clipSeconds, folder.c_str());
    for (int i = 0; i < clipCount; ++i) {
        const std::string native = folder + "/native" + std::to_string(i) + ".mov";
        const std::string studio = folder + "/studio" + std::to_string(i) + ".mov";
        const std::string length = std::to_string(clipSeconds + kCutSeconds);
        if (::access(native.c_str(), R_OK) != 0 &&
            !Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                  "testsrc=size=320x240:rate=25:duration=" + length, "-f", "lavfi", "-i",
                  "aevalsrc=exprs='" + Melody(i) + "':s=48000:d=" + length, "-c:v", "mpeg4", "-c:a",
                  "aac", "-ac", "2", native})) {
            std::fprintf(stderr, "cannot make %s\n", native.c_str());
            return 1;
        }
        if (::access(studio.c_str(), R_OK) != 0 &&
            !Run({"ffmpeg", "-v", "error", "-y", "-ss", std::to_string(kCutSeconds), "-i", native,
                  "-t", std::to_string(clipSeconds), "-c:v", "mpeg4", "-c:a", "aac", studio})) {
            std::fprintf(stderr, "cannot make %s\n", studio.c_str());
            return 1;
        }
        natives.push_back(native);
        studios.push_back(studio);
    }

    using Clock = std::chrono::steady_clock;
    auto started = Clock::now();
    std::vector<std::string> all = natives;
    all.insert(all.end(), studios.begin(), studios.end());
    const std::string fingerprint = folder + "/fingerprint.txt";
    for (const std::string& clip : all) {
        // fpcalc may end with a non-zero code after a complete fingerprint (a decoder complaint
        // at the end of the input), so its output decides.
        RunForExitCode({"fpcalc", "-raw", "-algorithm", "5", "-length", "0", clip}, fingerprint);
        if (ReadFile(fingerprint).find("FINGERPRINT=") == std::string::npos) {
            std::fprintf(stderr, "fpcalc failed on %s\n", clip.c_str());
            return 1;
        }
    }
    const double fpcalcSeconds = SecondsOf(Clock::now() - started);

    const std::string reply = folder + "/reply.json";
    started = Clock::now();
    const bool synchronised =
        Run({platform::pathBesideExecutable("quillo_host"), "--log", folder + "/sync.log", "sync",
             JsonList(natives), JsonList(studios)},
            reply);
    const double syncSeconds = SecondsOf(Clock::now() - started);

    const std::string replyText = ReadFile(reply);
    size_t matches = 0;
    for (size_t at = replyText.find("\"offsetInMillis\""); at != std::string::npos;
         at = replyText.find("\"offsetInMillis\"", at + 1)) {
        ++matches;
    }

    const double ratio = syncSeconds / fpcalcSeconds;
    std::printf("fpcalc, %zu files one by one: %.2f s\n", all.size(), fpcalcSeconds);
    std::printf("quillo_host sync, %d x %d:    %.2f s (%zu matches)\n", clipCount, clipCount,
                syncSeconds, matches);
    std::printf("ratio: %.3f (allowed %.2f)\n", ratio, kAllowedRatio);
    const bool passed =
        synchronised && matches == static_cast<size_t>(clipCount) && ratio <= kAllowedRatio;
    std::printf("%s\n", passed ? "PASS" : "FAIL");
    return passed ? 0 : 1;
}
