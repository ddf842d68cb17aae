// Fuzzes what a client sends the service, end to end: the stream tag, the handshake map and the
// requests go through the request host's worker and the service's own commands, which act only
// in a private scratch folder; the host's answer must stay a well-formed reply stream.
#include "../support/FuzzScratchPath.h"

#include "CommandRegistry.h"
#include "PathPolicy.h"
#include "ServiceLogger.h"
#include "ServiceSettings.h"

#include "nkfoundation/base/AutoReleasePool.h"
#include "nkfoundation/base/Exceptions.h"
#include "nkfoundation/base/Raise.h"
#include "nkfoundation/data/Format.h"
#include "nkfoundation/data/Map.h"
#include "nkfoundation/data/Numbers.h"
#include "nkfoundation/data/Strings.h"
#include "nkfoundation/io/BufferedStreams.h"
#include "nkfoundation/io/IOExceptions.h"
#include "nkfoundation/io/Serializer.h"
#include "nkfoundation/ncomm/NCHost.h"
#include "nkfoundation/tests/comm/MemoryChannel.h"
#include "nkfoundation/util/Log.h"

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace nkfoundation;
using ncomm::INCHost;
using testing::MemoryChannel;
namespace fs = std::filesystem;

// A path argument starting with this stands for a path in the scratch folder, whose name
// changes from run to run.
constexpr char16_t kScratchMarker[] = u"%S";
// Requests that change files, beyond this many in one input, are refused: copying a folder into
// itself doubles the tree each time.
constexpr int kMaxChangingRequests = 12;
// The reads of the memory channel are short, so that every reader copes with partial reads.
constexpr int32_t kReadSize = 13;

const char* const kChangingCommands[] = {"CopyFile", "CreateDirectory", "DeleteFile"};

bool Changes(const std::string& name) {
    for (const char* command : kChangingCommands) {
        if (name == command) {
            return true;
        }
    }
    return false;
}

// The per-process scratch folder: "work" is the only allowed root and is laid out afresh for
// every input; "log" holds the service log at debug level; "state" the record of copies.
struct Scratch {
    fs::path base;
    fs::path work;
    std::unique_ptr<PathPolicy> policy;
    CommandRegistry registry;
    int quitRequests = 0;

    Scratch() {
        base = fs::canonical(fuzz_support::newScratchFolder("kitro-fuzz-requests"));
        work = base / "work";
        fs::create_directories(base / "log");
        std::ofstream(base / "log" / "KitroLog_Debug");
        InitServiceLogger((base / "log").string());
        // The log writes its lines on a thread of its own, whose work would land in whichever
        // input runs at the time; once closed, it writes each line through the same channels on
        // the thread that logs it, so an input's coverage is its own.
        GetServiceLogger()->getChannel()->close();

        ServiceSettings settings;
        settings.logDirectory = (base / "log").string();
        settings.socketDirectory = (base / "state").string();
        settings.allowedRoots = {work.string()};
        fs::create_directories(work);
        fs::create_directories(base / "state");
        policy = MakeServicePathPolicy(settings);
        registry = BuildCommandRegistry(*policy, [this] { ++quitRequests; });
    }
    ~Scratch() {
        ShutdownServiceLogger();
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    void LayOutWork() const {
        fs::remove_all(work);
        fs::create_directories(work / "dir");
        fs::create_directories(work / "empty");
        std::ofstream(work / "a.txt") << "alpha";
        std::ofstream(work / "dir" / "b.txt") << "beta";
    }

    // Whether a path, once blanks are dropped and "." and ".." resolved as written, stays in
    // "work" (which holds no links).
    bool Confines(const std::string& path) const {
        const std::size_t first = path.find_first_not_of(" \t\n\v\f\r");
        const std::size_t last = path.find_last_not_of(" \t\n\v\f\r");
        if (first == std::string::npos || path[first] != '/') {
            return false;
        }
        const std::string normal =
            fs::path(path.substr(first, last - first + 1)).lexically_normal().string();
        const std::string root = work.string();
        return normal.compare(0, root.size(), root) == 0 &&
               (normal.size() == root.size() || normal[root.size()] == '/');
    }
};

Scratch& TheScratch() {
    static Scratch* scratch = new Scratch();
    static const bool removedAtExit = std::atexit([] { delete scratch; }) == 0;
    (void)removedAtExit;
    return *scratch;
}

// The argument with a leading marker replaced by the scratch folder; other values unchanged.
INKType* InScratch(INKType* value, const fs::path& base) {
    auto* text = dynamic_cast<data::INKString*>(value);
    if (text == nullptr || text->Length() < 2 || text->CharAt(0) != kScratchMarker[0] ||
        text->CharAt(1) != kScratchMarker[1]) {
        return value;
    }
    const std::string prefix = base.string();
    std::u16string units(prefix.begin(), prefix.end());
    for (int32_t i = 2; i < text->Length(); ++i) {
        units.push_back(text->CharAt(i));
    }
    return data::MakeString(units.data(), static_cast<int32_t>(units.size()));
}

// The request as the service's delegate sees it, its scratch arguments made real; everything
// else (the result, the error, the progress) is the host's own request.
class ScratchRequest final : public INCHost::IRequest {
public:
    ScratchRequest(INCHost::IRequest* request, const fs::path& base)
        : request_(request), args_(data::CreateMutableMap(4)) {
        for (data::INKMapIterator* pairs = request->Args()->Iterator(); pairs->HasNext();) {
            const data::MapEntry entry = pairs->Next();
            args_->Put(entry.key, InScratch(entry.value, base));
        }
    }

    ncomm::NCHost* Host() const override { return request_->Host(); }
    data::INKString* Name() const override { return request_->Name(); }
    data::INKMap* Args() const override { return args_.get(); }
    data::INKMutableMap* Result() const override { return request_->Result(); }
    bool Succeeded() const override { return request_->Succeeded(); }
    IRequest* SetError(const base::INKException& exception) override {
        return request_->SetError(exception);
    }
    void SetProgress(const data::INKString* taskName, double progress) override {
        request_->SetProgress(taskName, progress);
    }

private:
    INCHost::IRequest* request_;
    Ref<data::MutableMap> args_;
};

// A log that formats each line and drops it. The library's stream log would start the line with
// the time of day, whose digits would make the coverage of an input follow the clock.
class UntimedLog final : public impl::AbstractLog {
public:
    UntimedLog() : AbstractLog(util::kLogAll) {}

    void Log(int32_t level, const INKType* object) override {
        LogV(level, "%@", data::PackFormatArgs(object).View());
    }
    void LogV(int32_t level, const char* format, data::FormatArgs args) override {
        if (level <= Level()) {
            data::CreateFormattedStringV(format, args);
        }
    }
};

// The service's delegate behind a guard: requests that change files are passed on only while
// every path they name stays in the scratch folder, whatever the policy under test decides.
class GuardedDelegate final : public INCHost::IDelegate {
public:
    explicit GuardedDelegate(Scratch& scratch)
        : scratch_(scratch), service_(Ref<Delegate>::Adopt(new Delegate(scratch.registry))) {}

    void HandleRequest(INCHost::IRequest* request) override {
        ScratchRequest inScratch(request, scratch_.base);
        if (Changes(request->Name()->UTF8String()) &&
            (++changingRequests_ > kMaxChangingRequests || !Confined(inScratch.Args()))) {
            base::RaiseException("refused outside the fuzzer's scratch folder");
        }
        service_->HandleRequest(&inScratch);
    }
    // The connection's error is formatted as a log line, then dropped.
    void OnError(const base::INKException& exception) override {
        static UntimedLog quiet;
        util::LogWith(&quiet, util::kLogError, "NComm error: %@: %@", ClassName(exception),
                      exception.Message());
    }

private:
    bool Confined(data::INKMap* args) const {
        for (data::INKMapIterator* pairs = args->Iterator(); pairs->HasNext();) {
            auto* text = dynamic_cast<data::INKString*>(pairs->Next().value);
            if (text != nullptr && !scratch_.Confines(text->UTF8String())) {
                return false;
            }
        }
        return true;
    }

    Scratch& scratch_;
    Ref<Delegate> service_;
    int changingRequests_ = 0;
};

Ref<io::Serializer> SerializerOver(MemoryChannel* channel) {
    auto reader = io::CreateBufferedReader(channel, 64);
    auto writer = io::CreateBufferedWriter(channel, 64);
    return io::CreateSerializer(reader.get(), writer.get());
}

[[noreturn]] void Fail(const char* why) {
    std::fprintf(stderr, "service_requests: %s\n", why);
    std::abort();
}

void CheckReply(INKType* value) {
    auto* reply = dynamic_cast<data::INKList*>(value);
    if (reply == nullptr || reply->Count() != 2) {
        Fail("a reply is not a list of two");
    }
    auto* status = dynamic_cast<data::INKNumber*>(reply->Get(0));
    auto* result = dynamic_cast<data::INKMap*>(reply->Get(1));
    if (status == nullptr || result == nullptr ||
        (status->Int64Value() != 0 && status->Int64Value() != 1)) {
        Fail("a reply is not a status and a map");
    }
    if (status->Int64Value() == 1 &&
        (result->Count() != 2 || !result->ContainsKey(data::MakeLiteral("errReason")) ||
         !result->ContainsKey(data::MakeLiteral("errWhy")))) {
        Fail("an error reply holds more than its reason and text");
    }
}

// The host's answer: its tag, then (unless the client's tag was refused) its handshake map and
// one reply per request served, each [0 or 1, map], an error reply holding exactly "errReason"
// and "errWhy".
void CheckAnswer(const std::vector<uint8_t>& answer) {
    static const uint8_t kTag[] = {'N', 'K', 'N', 'C', 0, 0, 1, 44};
    if (answer.size() < sizeof kTag || std::memcmp(answer.data(), kTag, sizeof kTag) != 0) {
        Fail("the answer does not start with the stream tag");
    }
    auto channel = Ref<MemoryChannel>::Adopt(
        new MemoryChannel(std::vector<uint8_t>(answer.begin() + sizeof kTag, answer.end())));
    auto serializer = SerializerOver(channel.get());
    try {
        if (dynamic_cast<data::INKMap*>(serializer->Read()) == nullptr) {
            Fail("the handshake is not a map");
        }
        for (;;) {
            CheckReply(serializer->Read());
        }
    } catch (const io::NKEndOfFile&) {
        // Every unit was read.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Scratch& scratch = TheScratch();
    // The end-of-transmission lines would flood the fuzzer's output.
    util::DefaultLog()->SetLevel(util::kLogOff);
    scratch.LayOutWork();

    base::AutoReleaseScope pool;
    auto delegate = Ref<GuardedDelegate>::Adopt(new GuardedDelegate(scratch));
    auto host = ncomm::CreateHost(delegate.get());
    auto channel = Ref<MemoryChannel>::Adopt(
        new MemoryChannel(std::vector<uint8_t>(data, data + size), kReadSize));
    host->Serve(channel.get());
    CheckAnswer(channel->output);
    return 0;
}
