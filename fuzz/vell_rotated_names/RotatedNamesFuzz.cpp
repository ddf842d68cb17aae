// Fuzzes the reader of rotated log file names that the keep-three clean-up relies on. The first
// input line is the log path; every further line is a file name found in its folder. Whatever the
// bytes: the path splits back into itself, an accepted name has exactly one stamp (its canonical
// name reads back to the same stamp), every name the rotation writes is accepted again, and the
// order the clean-up sorts by is a strict weak order in which equal stamps mean one canonical name.
#include "vell/RotatedNames.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Pairwise and triple checks of the order stay cheap with this many accepted names.
constexpr std::size_t kMostStampsCompared = 48;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) {
            return lines;
        }
        start = end + 1;
    }
}

void checkSplit(const std::string& path, const vell::LogPathParts& parts) {
    const std::string fileName = parts.stem + parts.extension;
    require(fileName.find('/') == std::string::npos);
    require(parts.extension.empty() ||
            (parts.extension[0] == '.' && parts.extension.find('.', 1) == std::string::npos));
    require(path ==
            (path.find('/') == std::string::npos ? fileName : parts.folder + "/" + fileName));
}

// The local time that `stamp` names, as the rotation hands it to the name builder.
std::tm timeOf(const vell::RotationStamp& stamp) {
    std::tm local{};
    local.tm_year = stamp.year - 1900;
    local.tm_mon = stamp.month - 1;
    local.tm_mday = stamp.day;
    local.tm_hour = stamp.hour;
    local.tm_min = stamp.minute;
    local.tm_sec = stamp.second;
    return local;
}

bool sameStamp(const vell::RotationStamp& a, const vell::RotationStamp& b) {
    return !(a < b) && !(b < a);
}

std::string canonicalName(const vell::LogPathParts& parts, const vell::RotationStamp& stamp) {
    return vell::rotatedFileName(parts, timeOf(stamp), stamp.sequence);
}

void checkAccepted(const vell::LogPathParts& parts, const vell::RotationStamp& stamp) {
    require(stamp.year >= 0 && stamp.month >= 0 && stamp.month <= 99 && stamp.day >= 0 &&
            stamp.day <= 99 && stamp.hour >= 0 && stamp.hour <= 99 && stamp.minute >= 0 &&
            stamp.minute <= 99 && stamp.second >= 0 && stamp.second <= 99 && stamp.sequence >= 1);
    const auto reread = vell::parseRotatedFileName(canonicalName(parts, stamp), parts);
    require(reread && sameStamp(*reread, stamp));
}

// A time and sequence as the rotation makes them, built from the input's bytes.
void checkRotationNamesAreAccepted(const vell::LogPathParts& parts, const std::string& bytes) {
    std::uint64_t seed = 0;
    for (unsigned char byte : bytes) {
        seed = seed * 131 + byte;
    }
    std::tm local{};
    local.tm_year = static_cast<int>(seed % 9000); // years 1900 to 10899
    local.tm_mon = static_cast<int>(seed / 9000 % 12);
    local.tm_mday = static_cast<int>(seed / 108000 % 31) + 1;
    local.tm_hour = static_cast<int>(seed / 3348000 % 24);
    local.tm_min = static_cast<int>(seed / 80352000 % 60);
    local.tm_sec = static_cast<int>(seed / 4821120000 % 61); // a leap second included
    const int sequence = static_cast<int>(seed / 294088320000 % 10000) + 1;

    const auto stamp =
        vell::parseRotatedFileName(vell::rotatedFileName(parts, local, sequence), parts);
    require(stamp && stamp->sameDay(local) && stamp->hour == local.tm_hour &&
            stamp->minute == local.tm_min && stamp->second == local.tm_sec &&
            stamp->sequence == sequence);
    // The live file itself is never taken for a rotated one.
    require(!vell::parseRotatedFileName(parts.stem + parts.extension, parts));
}

// Equal stamps must mean the same file as the rotation names it, or the clean-up could keep or
// drop one of two different files at random.
void checkStrictWeakOrder(const vell::LogPathParts& parts,
                          const std::vector<vell::RotationStamp>& stamps) {
    std::vector<std::string> names;
    for (const auto& stamp : stamps) {
        names.push_back(canonicalName(parts, stamp));
    }
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        const auto& a = stamps[i];
        require(!(a < a));
        for (std::size_t j = 0; j < stamps.size(); ++j) {
            const auto& b = stamps[j];
            require(!(a < b && b < a));
            require(sameStamp(a, b) == (names[i] == names[j]));
            for (const auto& c : stamps) {
                if (a < b && b < c) {
                    require(a < c);
                }
                if (sameStamp(a, b) && sameStamp(b, c)) {
                    require(sameStamp(a, c));
                }
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> lines =
        splitLines(std::string(reinterpret_cast<const char*>(data), size));
    const std::string& path = lines.front();
    const vell::LogPathParts parts = vell::splitLogPath(path);
    checkSplit(path, parts);
    checkRotationNamesAreAccepted(parts, path);

    std::vector<vell::RotationStamp> stamps;
    for (std::size_t index = 1; index < lines.size(); ++index) {
        const auto stamp = vell::parseRotatedFileName(lines[index], parts);
        if (!stamp) {
            continue;
        }
        checkAccepted(parts, *stamp);
        if (stamps.size() < kMostStampsCompared) {
            stamps.push_back(*stamp);
        }
    }
    checkStrictWeakOrder(parts, stamps);
    return 0;
}
