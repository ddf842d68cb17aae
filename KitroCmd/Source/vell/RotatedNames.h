// Names of set-aside and rotated log files: "<stem> <date> <time>[ (N)]<extension>", for example
// "KTCL 2024-3-7 14-05-09.log" or, when that name was taken already, "KTCL 2024-3-7 14-05-09
// (2).log".
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <tuple>

namespace vell {

// A log path cut into the parts that rotated names are made of.
struct LogPathParts {
    std::string folder;    // up to the last '/', without it; empty for a bare name
    std::string stem;      // file name without its extension
    std::string extension; // from the last '.' of the file name, or empty
};
LogPathParts splitLogPath(const std::string& path);

// "2024-3-7": year, then month and day without leading zeros.
std::string dateText(const std::tm& local);

// "2024-3-7 14-05-09": the date text, a blank, and hours, minutes, seconds with two digits each.
std::string dateTimeText(const std::tm& local);

// The rotated file name for `sequence` (1 = without the " (N)" part).
std::string rotatedFileName(const LogPathParts& parts, const std::tm& local, int sequence = 1);

// What a rotated file name says; ordered by date, then time, then sequence.
struct RotationStamp {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, sequence = 1;

    bool sameDay(const std::tm& local) const;
    bool operator<(const RotationStamp& other) const {
        return std::tie(year, month, day, hour, minute, second, sequence) <
               std::tie(other.year, other.month, other.day, other.hour, other.minute, other.second,
                        other.sequence);
    }
};

// The stamp of `fileName` when it has exactly the rotated form for `parts` (stem in its exact
// letter case); nothing otherwise.
std::optional<RotationStamp> parseRotatedFileName(const std::string& fileName,
                                                  const LogPathParts& parts);

} // namespace vell
