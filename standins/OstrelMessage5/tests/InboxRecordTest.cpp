// The inbox record format: any payload survives a round trip, broken lines are skipped.
#include "OstrelMessage5/OstrelInbox.h"

#include <gtest/gtest.h>

#include <cstdlib>

using ostrel_inbox::decodeRecord;
using ostrel_inbox::encodeRecord;
using ostrel_inbox::InboxMessage;

// The type holds a tab, and the payloads cover quotes, backslashes, an embedded NUL, control bytes
// and bytes that are not UTF-8. Each must come back byte for byte.
TEST(InboxRecord, EveryPayloadRoundTrips) {
    const std::string payloads[] = {
        "",
        R"({"ReturnCode":-404,"ReturnMsg":"say \"hi\"\\n"})",
        "tab\there",
        "line\nbreak\r\n",
        "back\\slash\\",
        std::string("nul\0byte", 8),
        "\x01\x1f\x7f",
        "\xc3\xa9t\xc3\xa9 \xff\xfe raw bytes",
    };
    for (const auto& payload : payloads) {
        const InboxMessage sent{"2026-12-14T09:40:00.123Z", 4242, "type\twith tab", payload};
        const std::string record = encodeRecord(sent);
        ASSERT_EQ(record.back(), '\n');
        // After escaping, the closing line feed must be the record's only one.
        EXPECT_EQ(record.find('\n'), record.size() - 1) << "one line per record";
        const auto read = decodeRecord(record.substr(0, record.size() - 1));
        ASSERT_TRUE(read) << record;
        EXPECT_EQ(read->time, sent.time);
        EXPECT_EQ(read->processId, 4242);
        EXPECT_EQ(read->type, sent.type);
        EXPECT_EQ(read->payload, payload);
    }
}

// Each line fails a different check: the empty line has one field, then come three fields, a
// non-numeric process id, an unknown escape, a trailing backslash, "\x" with one digit, and five
// fields.
TEST(InboxRecord, MalformedLinesAreSkipped) {
    for (const char* line :
         {"", "only\tthree\tfields", "t\tpid\ttype\tpayload", "t\t1\ttype\tbad \\q escape",
          "t\t1\ttype\ttrailing \\", "t\t1\ttype\tshort \\x4", "t\t1\ta\tb\tc"}) {
        EXPECT_FALSE(decodeRecord(line)) << line;
    }
}

// Removes the preferred variable at each step to walk down the fallback order.
TEST(InboxRecord, DefaultPathPrefersOstrelInbox) {
    ::setenv("OSTREL_INBOX", "/tmp/explicit-inbox", 1);
    ::setenv("XDG_DATA_HOME", "/tmp/data", 1);
    EXPECT_EQ(ostrel_inbox::defaultInboxPath(), "/tmp/explicit-inbox");
    ::unsetenv("OSTREL_INBOX");
    EXPECT_EQ(ostrel_inbox::defaultInboxPath(), "/tmp/data/orvex/ostrel/inbox.txt");
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", "/tmp/home", 1);
    EXPECT_EQ(ostrel_inbox::defaultInboxPath(), "/tmp/home/.local/share/orvex/ostrel/inbox.txt");
}
