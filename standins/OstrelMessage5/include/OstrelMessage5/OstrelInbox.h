// Reads and writes the records of the messaging library's inbox file, so that tests and tools
// can see what a program sent.
//
// One record per line: UTC time, process id, message type and payload, separated by tabs; in
// the type and the payload a backslash, tab, line feed, carriage return and the other control
// characters are escaped ("\\", "\t", "\n", "\r", "\xHH").
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ostrel_inbox {

struct InboxMessage {
    std::string time; // "2026-12-14T09:40:00.123Z"
    long processId = 0;
    std::string type;
    std::string payload;
};

// OSTREL_INBOX, else the inbox under the user's data folder; empty when neither
// XDG_DATA_HOME nor HOME is set.
std::string defaultInboxPath();

// One record, line feed included.
std::string encodeRecord(const InboxMessage& message);
// The record of one line (without its line feed); nothing for a malformed line.
std::optional<InboxMessage> decodeRecord(const std::string& line);

// Every well-formed record of the file in order; a missing file holds none.
std::vector<InboxMessage> readInbox(const std::string& path);

} // namespace ostrel_inbox
