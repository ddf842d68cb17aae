// orvex-melq-admin: creates and changes installed-products stores, imports fixture files and
// dumps stores in the same format.
#include "orvex_melq_store/FixtureFormat.h"
#include "orvex_melq_store/StoreDump.h"
#include "orvex_melq_store/StorePath.h"
#include "orvex_melq_store/StoreReader.h"
#include "orvex_melq_store/StoreWriter.h"

#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

using orvex_melq::parseDomain;
using orvex_melq::StoreReader;
using orvex_melq::StoreWriter;
using Arguments = std::vector<std::string>;

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct Command {
    const char* name;
    const char* arguments;
    size_t minArguments;
    size_t maxArguments;
    const char* summary;
    std::function<int(const std::string& store, const Arguments&)> run;
};

StoreWriter existingStore(const std::string& store) {
    return StoreWriter(store, StoreWriter::Mode::ExistingStore);
}

// Removals report a missing entry as a failure, like rm without -f.
int removed(bool found, const std::string& what) {
    if (found)
        return kExitDone;
    std::cerr << "orvex-melq-admin: no such " << what << '\n';
    return kExitFailed;
}

int importFixture(const std::string& store, const std::string& file) {
    std::ifstream opened;
    if (file != "-") {
        opened.open(file, std::ios::binary);
        if (!opened) {
            std::cerr << "orvex-melq-admin: cannot read " << file << '\n';
            return kExitFailed;
        }
    }
    const auto records = orvex_melq::parseFixture(file == "-" ? std::cin : opened);
    StoreWriter(store, StoreWriter::Mode::CreateIfMissing).write(records);
    return kExitDone;
}

const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {"create", "", 0, 0, "make an empty store (a store already there is kept)",
         [](const std::string& store, const Arguments&) {
             StoreWriter(store, StoreWriter::Mode::CreateIfMissing);
             return kExitDone;
         }},
        {"import", "FILE", 1, 1,
         "add the records of a fixture file ('-' for standard input), making the store if needed",
         [](const std::string& store, const Arguments& a) { return importFixture(store, a[0]); }},
        {"dump", "", 0, 0, "print the whole store as fixture records",
         [](const std::string& store, const Arguments&) {
             StoreReader reader(store);
             orvex_melq::dumpStore(reader, std::cout);
             return std::cout.flush() ? kExitDone : kExitFailed;
         }},
        {"mod-time", "", 0, 0, "print the store's modification time",
         [](const std::string& store, const Arguments&) {
             std::cout << StoreReader(store).modificationTime() << '\n';
             return kExitDone;
         }},
        {"pcd-set", "DOMAIN SUBDOMAIN KEY VALUE", 4, 4, "set a PCD value",
         [](const std::string& store, const Arguments& a) {
             existingStore(store).setPcdValue(parseDomain(a[0]), a[1], a[2], a[3]);
             return kExitDone;
         }},
        {"pcd-add-subdomain", "DOMAIN SUBDOMAIN", 2, 2, "add a PCD subdomain without keys",
         [](const std::string& store, const Arguments& a) {
             existingStore(store).addPcdSubdomain(parseDomain(a[0]), a[1]);
             return kExitDone;
         }},
        {"pcd-remove", "DOMAIN SUBDOMAIN [KEY]", 2, 3,
         "remove a PCD value, or the whole subdomain when no key is given",
         [](const std::string& store, const Arguments& a) {
             StoreWriter writer = existingStore(store);
             const int domain = parseDomain(a[0]);
             return a.size() == 3 ? removed(writer.removePcdValue(domain, a[1], a[2]), "key")
                                  : removed(writer.removePcdSubdomain(domain, a[1]), "subdomain");
         }},
        {"melq-add", "COLLECTION PAYLOAD", 2, 2, "add a payload to a MELQ collection",
         [](const std::string& store, const Arguments& a) {
             existingStore(store).addCollectionMember(a[0], a[1]);
             return kExitDone;
         }},
        {"melq-remove-member", "COLLECTION PAYLOAD", 2, 2,
         "take a payload out of a MELQ collection",
         [](const std::string& store, const Arguments& a) {
             return removed(existingStore(store).removeCollectionMember(a[0], a[1]), "member");
         }},
        {"melq-set", "PAYLOAD KEY VALUE", 3, 3, "set a MELQ payload value",
         [](const std::string& store, const Arguments& a) {
             existingStore(store).setPayloadValue(a[0], a[1], a[2]);
             return kExitDone;
         }},
        {"melq-remove", "PAYLOAD [KEY]", 1, 2,
         "remove a payload value, or the whole payload when no key is given",
         [](const std::string& store, const Arguments& a) {
             StoreWriter writer = existingStore(store);
             return a.size() == 2 ? removed(writer.removePayloadValue(a[0], a[1]), "key")
                                  : removed(writer.removePayload(a[0]), "payload");
         }},
        {"launch-path-set", "PRODUCT-CODE PATH", 2, 2, "set a product's launch path",
         [](const std::string& store, const Arguments& a) {
             existingStore(store).setLaunchPath(a[0], a[1]);
             return kExitDone;
         }},
        {"launch-path-remove", "PRODUCT-CODE", 1, 1, "remove a product's launch path",
         [](const std::string& store, const Arguments& a) {
             return removed(existingStore(store).removeLaunchPath(a[0]), "product code");
         }},
    };
    return table;
}

void printUsage(std::ostream& out) {
    out << "usage: orvex-melq-admin [--store FILE] COMMAND [ARGUMENTS]\n"
           "The store is FILE, else $ORVEX_MELQ_STORE, else "
        << orvex_melq::defaultStorePath()
        << ".\nCommands other than create and import need an existing store.\n\n";
    for (const Command& command : commands()) {
        const std::string synopsis =
            std::string(command.name) + (*command.arguments ? " " : "") + command.arguments;
        out << "  " << synopsis << "\n      " << command.summary << '\n';
    }
}

int usageError(const std::string& message) {
    std::cerr << "orvex-melq-admin: " << message << '\n';
    printUsage(std::cerr);
    return kExitUsage;
}

const Command* findCommand(const std::string& name) {
    for (const Command& command : commands())
        if (name == command.name)
            return &command;
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    Arguments arguments(argv + 1, argv + argc);
    if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h")) {
        printUsage(std::cout);
        return kExitDone;
    }
    std::string store = orvex_melq::storePath();
    if (!arguments.empty() && arguments[0] == "--store") {
        if (arguments.size() < 2 || arguments[1].empty())
            return usageError("--store needs a file");
        store = arguments[1];
        arguments.erase(arguments.begin(), arguments.begin() + 2);
    }
    if (arguments.empty())
        return usageError("no command given");
    const Command* command = findCommand(arguments[0]);
    if (!command)
        return usageError("unknown command: " + arguments[0]);
    arguments.erase(arguments.begin());
    if (arguments.size() < command->minArguments || arguments.size() > command->maxArguments)
        return usageError(std::string("wrong number of arguments for ") + command->name);
    try {
        return command->run(store, arguments);
    } catch (const std::exception& error) {
        // Store failures, records the format cannot hold, and bad numbers.
        std::cerr << "orvex-melq-admin: " << error.what() << '\n';
    }
    return kExitFailed;
}
