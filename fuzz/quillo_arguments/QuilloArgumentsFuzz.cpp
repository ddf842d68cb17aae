// Calls the script interface's six request functions with argument vectors decoded from the
// input: tagged values of any type and count, null arrays, null strings and null result records.
// A call is one operation byte (the function), one shape byte (null argument array, null result,
// argument count) and then, per argument, a type byte and either a length-prefixed text or an
// 8-byte number. Every text the interface could take as a path is mapped to a name inside a
// private scratch folder, so no call reaches a file outside it; the engine, the results and the
// folder are reset after each input. The engine's worker runs only where the input says so (see
// WorkerGate), so its results reach the polls at the same points on every run.
#include "InterfaceState.h"
#include "WorkerGate.h"

#include "postkit/Logger.h"
#include "quillo_interface/QuilloAbi.h"
#include "support/FuzzScratchFolder.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using RequestFunction = QLLong (*)(TaggedData_s*, QLLong, TaggedData_s*);

// What a function makes of its text arguments, which decides how they are kept inside the
// scratch folder.
enum class TextUse { Path, PathListJson, Unexamined };

struct Request {
    RequestFunction fnCall;
    TextUse eTextUse;
};

constexpr Request kRequests[] = {
    {&InitializeSoundalign, TextUse::Path},
    {&GetMediaInfo, TextUse::Path},
    {&PollForGetMediaInfoResult, TextUse::Path},
    {&SynchronizeVideosAsync, TextUse::PathListJson},
    {&PollForSynchronizeVideosProgress, TextUse::Unexamined},
    {&PollForSynchronizeVideosResult, TextUse::Unexamined},
};
constexpr unsigned kRequestCount = sizeof(kRequests) / sizeof(kRequests[0]);
// The operation after the request functions: let the engine's worker complete what was queued,
// so that polls can see completed results.
constexpr unsigned kOperationCount = kRequestCount + 1;

constexpr unsigned kMaxArguments = 4;
constexpr uint8_t kShapeNullArguments = 0x01;
constexpr uint8_t kShapeNullResult = 0x02;
constexpr uint8_t kTypeOther = 0x80;      // any type but a string, taken from the byte
constexpr uint8_t kTypeNullString = 0x40; // a string record whose pointer is null

// Reads the input front to back; past its end every read gives zeros.
class ByteReader {
public:
    ByteReader(const uint8_t* pData, size_t uiSize) : m_pData(pData), m_uiLeft(uiSize) {}
    bool Empty() const { return m_uiLeft == 0; }
    uint8_t Byte() { return m_uiLeft == 0 ? 0 : (--m_uiLeft, *m_pData++); }
    int64_t Number() {
        uint64_t uiValue = 0;
        for (int i = 0; i < 8; ++i) {
            uiValue = (uiValue << 8) | Byte();
        }
        return static_cast<int64_t>(uiValue);
    }
    std::string Text() {
        const size_t uiLength = std::min<size_t>(Byte(), m_uiLeft);
        std::string sText(reinterpret_cast<const char*>(m_pData), uiLength);
        m_pData += uiLength;
        m_uiLeft -= uiLength;
        return sText;
    }

private:
    const uint8_t* m_pData;
    size_t m_uiLeft;
};

// The path inside the scratch folder that stands for a text: its bytes up to the first NUL (all
// the interface sees), slashes made harmless, behind a prefix so that "." and ".." stay names.
std::string ScratchPath(const std::string& sText) {
    std::string sName = "f" + sText.substr(0, sText.find('\0'));
    for (char& c : sName) {
        if (c == '/') {
            c = '_';
        }
    }
    return fuzz_support::FuzzScratchFolder::Path() + "/" + sName;
}

// A JSON array of paths with every string element mapped into the scratch folder. Any other text
// goes over unchanged: the engine reads it with the same parser and finds no paths in it.
std::string ScratchPathListJson(const std::string& sText) {
    const std::string sVisible = sText.substr(0, sText.find('\0'));
    const QJsonDocument tDocument = QJsonDocument::fromJson(QByteArray::fromStdString(sVisible));
    if (!tDocument.isArray()) {
        return sText;
    }
    QJsonArray tPaths = tDocument.array();
    for (auto tElement : tPaths) {
        if (tElement.isString()) {
            tElement = QString::fromStdString(ScratchPath(tElement.toString().toStdString()));
        }
    }
    return QJsonDocument(tPaths).toJson(QJsonDocument::Compact).toStdString();
}

std::string KeptInScratch(const std::string& sText, TextUse eUse) {
    switch (eUse) {
    case TextUse::Path:
        return ScratchPath(sText);
    case TextUse::PathListJson:
        return ScratchPathListJson(sText);
    case TextUse::Unexamined:
        break;
    }
    return sText;
}

// The process's own standard streams. The interface sends both to a console file in the scratch
// folder when it initialises; standard error comes back at once, so that findings are seen, and
// standard output (the interface's lines) goes nowhere else than there or the null device.
struct StandardStreams {
    int iOutput = dup(STDOUT_FILENO);
    int iError = dup(STDERR_FILENO);
    int iNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
};

const StandardStreams& OwnStreams() {
    static const StandardStreams tStreams;
    return tStreams;
}

void PointStandardOutputAt(int iDescriptor) {
    std::fflush(stdout);
    dup2(iDescriptor, STDOUT_FILENO);
}

fuzz_quillo::WorkerGate& Gate() {
    static fuzz_quillo::WorkerGate tGate;
    return tGate;
}

// A path in the scratch folder that no text of the input maps to (those all start with "f").
std::string GatePath() {
    return fuzz_support::FuzzScratchFolder::Path() + "/gate";
}

// Requests queue behind a held worker until the input lets it run.
void HoldWorker() {
    if (g_pSoundalign) {
        Gate().Close(*g_pSoundalign, GatePath());
    }
}

// Completes the engine's queued work and holds its worker again.
void LetWorkerRun() {
    Gate().Open(GatePath());
    HoldWorker();
}

void CallRequest(const Request& tRequest, ByteReader& tReader) {
    const uint8_t uiShape = tReader.Byte();
    const unsigned uiCount = (uiShape >> 2) % (kMaxArguments + 1);
    std::vector<std::string> tTexts(uiCount);
    std::vector<TaggedData_s> tArguments(uiCount);
    for (unsigned i = 0; i < uiCount; ++i) {
        const uint8_t uiType = tReader.Byte();
        TaggedData_s& tArgument = tArguments[i];
        if ((uiType & kTypeOther) != 0) {
            tArgument.type = static_cast<int8_t>(uiType);
            tArgument.value.integer = tReader.Number();
        } else if ((uiType & kTypeNullString) != 0) {
            tArgument.type = QL_TYPE_STRING;
            tArgument.value.string = nullptr;
        } else {
            tTexts[i] = KeptInScratch(tReader.Text(), tRequest.eTextUse);
            tArgument.type = QL_TYPE_STRING;
            tArgument.value.string = tTexts[i].data();
        }
    }
    if (tRequest.fnCall == &InitializeSoundalign) {
        Gate().Open(GatePath()); // the engine may be replaced
    }
    TaggedData_s tResult{};
    tRequest.fnCall((uiShape & kShapeNullArguments) != 0 ? nullptr : tArguments.data(),
                    static_cast<QLLong>(uiCount),
                    (uiShape & kShapeNullResult) != 0 ? nullptr : &tResult);
    if (tResult.value.string != nullptr) {
        QLFreeMem(tResult.value.string);
    }
    if (tRequest.fnCall == &InitializeSoundalign) {
        dup2(OwnStreams().iError, STDERR_FILENO);
        HoldWorker();
    }
}

// Back to the state of a freshly loaded library, with an empty scratch folder. The bookkeeping of
// pending synchronisations is private to the library and starts afresh with the next engine.
void ResetInterface() {
    Gate().Open(GatePath());
    g_pSoundalign.reset();
    {
        std::lock_guard<std::mutex> tLock(g_tGlobalVariableProtector);
        g_bResultAvailable = false;
        g_sSynchronizeVideosResultJson.clear();
        g_sAnalyticsJson.clear();
        g_tSynchronizationProgressInfo = {};
        g_tGetMediaInfoResultsMap.clear();
    }
    postkit::ILogger::DestroyLogger();
    fuzz_support::FuzzScratchFolder::Empty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uiSize) {
    PointStandardOutputAt(OwnStreams().iNull);
    ByteReader tReader(pData, uiSize);
    while (!tReader.Empty()) {
        const unsigned uiOperation = tReader.Byte() % kOperationCount;
        if (uiOperation < kRequestCount) {
            CallRequest(kRequests[uiOperation], tReader);
        } else {
            LetWorkerRun();
        }
    }
    ResetInterface();
    PointStandardOutputAt(OwnStreams().iOutput);
    return 0;
}
