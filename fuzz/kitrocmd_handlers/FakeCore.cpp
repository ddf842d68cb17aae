/*
 * Every installed call draws from one shared Script. Most spend one byte on status() first, and
 * the count calls spend a second byte that also sets lastCount. Later list calls compare the count
 * their caller passes with lastCount, so a list answers as if the world held what the last count
 * reported. restartFakeCore replaces the script and its position, so each run replays its own
 * answers from the start. Once the bytes run out every draw yields 0, which means success and a
 * count of zero. Texts come from small pools indexed by handle or by string length, and pick wraps
 * any index into its pool.
 */
#include "FakeCore.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kitrocmd_fuzz {
namespace {

// Names with markup, spaces, non-ASCII letters, nothing at all, and more than a table column.
const std::vector<std::string> kExtensionNames = {
    "Hello", "World Clock", "", "Ünïcode ☃ tools", std::string(300, 'x'), "a;b<c>&\"d'e"};
const std::vector<std::string> kVersions = {"1.2.0", "", "7", "10.0.0.1-beta+<b>"};
const std::vector<std::string> kProductDisplayNames = {
    "Kitro ZQ (ver 7.0)", "Others", "Kitro QX (ver 6.5)", "", "Kitro <ZQ> & \"co\" (ver 1)",
    std::string(63, 'p')};
const std::vector<std::string> kProductNames = {"KTZQ", "", "KTQX", std::string(63, 'n')};
// Exactly sixteen entries, one for each low nibble of an answer byte from 0xF0 to 0xFF, so
// status() never indexes past the end.
const int32_t kFailures[] = {-777, -400, -401, -402, -403, -404, -405, -410,
                             -411, -412, -413, -420, -424, -425, -430, -431};
// count() reports this for bytes 0xE0 and above; after it, any list call given a realistic count
// fails with -403.
constexpr int32_t kAbsurdCount = 2000000000;

// The answer bytes and how far they have been read; lastCount keeps the most recent count so that
// the list calls after it can check the caller's count against it.
struct Script {
    std::string answers;
    size_t position = 0;
    int32_t lastCount = 0;

    // Returns 0 once the script is used up, so a short script ends in successes and empty counts
    // and never reads past the string.
    uint8_t next() {
        return position < answers.size() ? static_cast<uint8_t>(answers[position++]) : 0;
    }
    // A failure for the bytes 0xF0 to 0xFF, success for the others.
    int32_t status() {
        const uint8_t answer = next();
        return answer >= 0xF0 ? kFailures[answer & 0x0F] : 0;
    }
    int32_t count() {
        const uint8_t answer = next();
        // Bytes below 0xE0 give 0 to 3 by remainder: 0x07 gives 3 and 0x0C gives 0.
        lastCount = answer >= 0xE0 ? kAbsurdCount : answer % 4;
        return lastCount;
    }
};

// The installed lambdas capture nothing and all read and advance this one script, so the order in
// which the tool calls them decides which byte each one gets.
Script script;

template <class Pool>
const std::string& pick(const Pool& pool, int64_t index) {
    // Negative indexes count as 0 and larger ones wrap by remainder: with six extension names,
    // handle 7 picks "World Clock" and handle -5 picks "Hello".
    return pool[static_cast<size_t>(std::max<int64_t>(index, 0)) % pool.size()];
}

// Truncates to capacity - 1 bytes and always terminates, so capacity must be at least 1; for
// example, the 300-character name into 64 bytes becomes 63 'x' and a zero.
void copyText(char* target, size_t capacity, const std::string& text) {
    const size_t length = std::min(text.size(), capacity - 1);
    std::memcpy(target, text.data(), length);
    target[length] = '\0';
}

// The sized-text calls: the size needed with no buffer, the text when the buffer holds it.
int32_t sizedText(const std::string& text, uint32_t bufferSize, char* buffer, uint32_t* size) {
    if (const int32_t status = script.status()) {
        return status;
    }
    // The needed size counts the terminator: "Hello" needs 6.
    const auto needed = static_cast<uint32_t>(text.size() + 1);
    // With no buffer only the size is written, so size must point somewhere in that case.
    if (buffer == nullptr) {
        *size = needed;
        return 0;
    }
    // A buffer short by even one byte is refused whole with -403 rather than truncated, and size
    // is left untouched.
    if (bufferSize < needed) {
        return -403;
    }
    std::memcpy(buffer, text.c_str(), needed);
    return 0;
}

// A failing status leaves count unwritten and lastCount unchanged; otherwise the drawn count also
// becomes lastCount.
int32_t counted(int32_t* count) {
    if (const int32_t status = script.status()) {
        return status;
    }
    *count = script.count();
    return 0;
}

// Lists fill at most the count the caller asks for, and fail when the world holds more.
int32_t nameList(int32_t count, char** names, const std::vector<std::string>& pool) {
    if (const int32_t status = script.status()) {
        return status;
    }
    // The caller's count is checked against lastCount before any name is written. After an absurd
    // count the list fails unless the caller asks for that many.
    if (count < script.lastCount) {
        return -403;
    }
    // Each names[index] must hold 64 bytes; slots past lastCount get empty names. For example,
    // count 3 with lastCount 1 gives "Kitro ZQ (ver 7.0)", "" and "".
    for (int32_t index = 0; index < count; ++index) {
        copyText(names[index], 64, index < script.lastCount ? pick(pool, index) : "");
    }
    return 0;
}

// Clears the record, then names it from the pools by handle, with the offered version one step
// past the installed one: handle 1 gives installed "" and offered "7".
void fillUpdate(KitroUpdateInfo& record, int32_t handle) {
    record = KitroUpdateInfo{};
    record.handle = handle;
    copyText(record.name, sizeof(record.name), pick(kExtensionNames, handle));
    copyText(record.version, sizeof(record.version), pick(kVersions, handle + 1));
    copyText(record.installedVersion, sizeof(record.installedVersion), pick(kVersions, handle));
    copyText(record.productName, sizeof(record.productName), pick(kProductNames, handle));
    copyText(record.packagePath, sizeof(record.packagePath), "/nonexistent/feed/update.qpak");
}

// Calls with no output spend only one byte, on their status.
int32_t plain() {
    return script.status();
}

} // namespace

void restartFakeCore(const std::string& answers) {
    // Replaces the whole script, including position and lastCount, so nothing from the previous
    // run carries into this one.
    script = Script{answers};
}

void installFakeCore(KitroCoreCalls& calls) {
    // The lambdas keep no state of their own, so installing once is enough and restartFakeCore
    // alone resets a run.
    calls.KitroInit = [](const char*, const char*, const char*, const char*, void*) {
        return plain();
    };
    calls.KitroTerminate = [] { return plain(); };
    calls.KitroInstallExtension = [](const char*, void*, int32_t* handle) {
        *handle = 1;
        return plain();
    };
    calls.KitroInstallExtensionForAll = [](const char*, void*) { return plain(); };
    calls.KitroRemoveExtension = [](int32_t, void*) { return plain(); };
    calls.KitroRemoveExtensionForAll = [](const char*, void*) { return plain(); };
    calls.KitroEnableExtension = [](int32_t, void*) { return plain(); };
    calls.KitroDisableExtension = [](int32_t, void*) { return plain(); };
    calls.KitroGetExtensionHandleByName = [](const char* name, int32_t* handle) {
        *handle = static_cast<int32_t>(std::strlen(name) % kExtensionNames.size());
        return plain();
    };
    calls.KitroGetExtensionName = [](int32_t handle, uint32_t bufferSize, char* buffer,
                                     uint32_t* size) {
        return sizedText(pick(kExtensionNames, handle), bufferSize, buffer, size);
    };
    calls.KitroGetExtensionVersion = [](int32_t handle, uint32_t bufferSize, char* buffer,
                                        uint32_t* size) {
        return sizedText(pick(kVersions, handle), bufferSize, buffer, size);
    };
    calls.KitroGetExtensionStatus = [](int32_t handle, int32_t* state) {
        *state = handle % 2;
        return plain();
    };
    calls.KitroGetExtensionMetadataStruct = [](int32_t handle, KitroExtensionMetadata* metadata) {
        *metadata = KitroExtensionMetadata{};
        metadata->handle = handle;
        copyText(metadata->name, sizeof(metadata->name), pick(kExtensionNames, handle));
        copyText(metadata->version, sizeof(metadata->version), pick(kVersions, handle));
        copyText(metadata->productName, sizeof(metadata->productName), pick(kProductNames, handle));
        copyText(metadata->productDisplayName, sizeof(metadata->productDisplayName),
                 pick(kProductDisplayNames, handle));
        // Odd handles are enabled, and every third handle, 0 included, is for all users. The id
        // prefixes the pooled name and is cut by copyText when longer than its field.
        metadata->enabled = handle % 2;
        metadata->allUsers = handle % 3 == 0;
        copyText(metadata->id, sizeof(metadata->id),
                 "com.example." + pick(kExtensionNames, handle));
        copyText(metadata->storeName, sizeof(metadata->storeName), pick(kProductNames, handle));
        return plain();
    };
    // Takes no byte from the script, so asking for a message never shifts the answers of later
    // calls.
    calls.KitroGetMessage = [](int32_t) { return "injected failure"; };
    calls.KitroGetCountOfProduct = [](int32_t* count) { return counted(count); };
    calls.KitroGetProductsList = [](int32_t count, char** names) {
        return nameList(count, names, kProductDisplayNames);
    };
    calls.KitroGetCountOfProductVersions = [](int32_t* count, const char*) {
        return counted(count);
    };
    calls.KitroGetProductVersionsList = [](int32_t count, char** names, const char*) {
        return nameList(count, names, kProductDisplayNames);
    };
    calls.KitroGetProductNameByProductDisplayName = [](const char* displayName, char* productName) {
        // productName must hold KITRO_PRODUCT_NAME_SIZE bytes; the product is chosen by the
        // display name's length, and the status byte is spent only after the copy.
        copyText(productName, KITRO_PRODUCT_NAME_SIZE,
                 pick(kProductNames, static_cast<int64_t>(std::strlen(displayName))));
        return plain();
    };
    calls.KitroGetExtensionCountOfProductByDisplayName = [](const char*, int32_t* count) {
        return counted(count);
    };
    calls.KitroGetExtensionsListOfProductByDisplayName = [](const char*, int32_t count,
                                                            int32_t* handles) {
        if (const int32_t status = script.status()) {
            return status;
        }
        // Unlike nameList, this fills every slot the caller asked for with handles 1, 2 and so on,
        // and only afterwards reports -403 when the count is below lastCount. The handles are
        // therefore written even on that failure.
        for (int32_t index = 0; index < count; ++index) {
            handles[index] = index + 1;
        }
        return count < script.lastCount ? -403 : 0;
    };
    calls.KitroGetCountOfUpdateExtByProduct = [](const char*, int32_t* count) {
        return counted(count);
    };
    calls.KitroGetUpdateInfoByProduct = [](const char*, int32_t count, KitroUpdateInfo* records) {
        if (const int32_t status = script.status()) {
            return status;
        }
        // As with the handle list, all records are filled before the count check, so a -403 still
        // leaves them written.
        for (int32_t index = 0; index < count; ++index) {
            fillUpdate(records[index], index + 1);
        }
        return count < script.lastCount ? -403 : 0;
    };
    calls.KitroGetUpdateInfoByExtId = [](int32_t handle, KitroUpdateInfo* record) {
        // Fills the record before drawing the status, so the record is written even when the call
        // reports a failure.
        fillUpdate(*record, handle);
        return plain();
    };
    calls.KitroStartCheckUpdate = [] { return plain(); };
    calls.KitroWaitUpdateComplete = [] { return plain(); };
    calls.KitroUpdateExtension = [](int32_t, const void*) { return plain(); };
    calls.KitroSetSelvraCredentials = [](const char*, const char*, const char*, const char*) {
        return plain();
    };
    calls.KitroSetIsFromDir = [](int32_t) { return plain(); };
    calls.KitroSetSkipEncrypted = [](int32_t) { return plain(); };
    calls.KitroSetLoggingLevel = [](const char*) { return plain(); };
    // Spends one byte and uses only its lowest bit: an odd byte answers true.
    calls.KitroIsProd = [] { return (script.next() & 1) != 0; };
}

} // namespace kitrocmd_fuzz
