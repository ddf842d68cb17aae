// ostrel-inbox: prints the messages in a user's messaging inbox, one line each.
//
//   ostrel-inbox [--inbox <file>] [--payloads]
//
// Each line is the message type, a tab and the payload (the payload alone with --payloads),
// unescaped. The inbox is OSTREL_INBOX or the user's default inbox unless --inbox names one.
#include "OstrelMessage5/OstrelInbox.h"

#include <cstring>
#include <iostream>

int main(int argc, char** argv) {
    std::string inbox = ostrel_inbox::defaultInboxPath();
    bool payloadsOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--payloads") == 0) {
            payloadsOnly = true;
        } else if (std::strcmp(argv[i], "--inbox") == 0 && i + 1 < argc) {
            inbox = argv[++i];
        } else {
            std::cerr << "usage: ostrel-inbox [--inbox <file>] [--payloads]\n";
            return 2;
        }
    }
    if (inbox.empty()) {
        std::cerr << "ostrel-inbox: no inbox; set OSTREL_INBOX or HOME\n";
        return 1;
    }
    for (const auto& message : ostrel_inbox::readInbox(inbox)) {
        if (!payloadsOnly) {
            std::cout << message.type << '\t';
        }
        std::cout << message.payload << '\n';
    }
    return 0;
}
