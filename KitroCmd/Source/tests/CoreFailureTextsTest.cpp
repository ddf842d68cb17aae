// Every failure line of the core-library commands and listings, reached by making one call of
// the core library fail (or report an absurd count) under the tool: the console lines, the exit
// code and the notifications of each case.
#include "ToolWorld.h"

#include <gmock/gmock.h>

#include <cstring>

namespace kitrocmd_unit {
namespace {

using ::testing::ElementsAreArray;

// Column heading of the listing table: " Status", 24 spaces, "Extension Name", 25 spaces,
// "Version".
const std::string kHeader =
    " Status" + std::string(24, ' ') + "Extension Name" + std::string(25, ' ') + "Version";
const std::string kSeparator =
    "=========  =======================================================  ==========";
// The table of "Kitro ZQ (ver 7.0)" up to its rows, with the one extension installed.
const std::vector<std::string> kTableStart = {"1 extension installed for Kitro ZQ (ver 7.0)",
                                              kHeader, kSeparator};
// Arithmetic: −777 + 4 × 256 = 247 and −401 + 2 × 256 = 111, the values a process exit status
// keeps.
constexpr int kInjectedExit = 247; // -777 leaves as its low 8 bits
constexpr int kArgumentExit = 111; // -401, the core library's argument status
// Fits in int32_t, yet the tool rejects it as a count and reports the core library's argument
// status −401.
constexpr int32_t kAbsurdCount = 2000000000;

// `first` is taken by value so it can be extended and returned without touching the caller's
// vector.
std::vector<std::string> joined(std::vector<std::string> first,
                                const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Example: failure("Kitro init failed, status = ") gives "Kitro init failed, status = -777!". The
// remove lines expect no "!", so they are written out instead.
std::string failure(const std::string& text, const std::string& status = "-777") {
    return text + status + "!";
}

// Makes the library report two products whose display names `writeName` puts into their
// buffers.
void twoProducts(KitroCoreCalls& calls, void (*writeName)(char* name, int32_t index)) {
    // Reports two products whatever the caller asks.
    calls.KitroGetCountOfProduct = [](int32_t* count) {
        *count = 2;
        return 0;
    };
    // Fills only the buffers the tool passed in. `count` is the value the tool hands back, here 2.
    calls.KitroGetProductsList = [writeName](int32_t count, char** names) {
        for (int32_t index = 0; index < count; ++index) {
            writeName(names[index], index);
        }
        return 0;
    };
}

class CoreFailureTextsTest : public ToolWorld {
protected:
    // Each test starts with Hello 1.2.0 installed from a package. Every case below that names
    // Hello relies on that.
    void SetUp() override {
        ToolWorld::SetUp();
        packagePath_ = package("hello.qpak", "Hello", "1.2.0");
        const ToolRun installed = run({"/disableSendResult", "true", "/install", packagePath_});
        // ASSERT stops the test if the install fails, since every case depends on it.
        ASSERT_EQ(installed.exitCode, 0) << installed.out;
    }
    std::string packagePath_;
};

// One run of the tool: its arguments, the core call to break, the expected console lines, exit
// code and notification payloads. The exit code defaults to the injected failure's, and payloads
// default to none.
struct Case {
    std::string name;
    std::vector<std::string> arguments;
    CoreInjection injection;
    std::vector<std::string> lines;
    // Cases whose failure carries another status, or that end normally, set this explicitly.
    int exitCode = kInjectedExit;
    // Only the install and remove-refused cases expect a payload, which carries −777 in
    // ReturnCode.
    std::vector<std::string> payloads = {};
};

TEST_F(CoreFailureTextsTest, EachFailingCallPrintsItsLineAndFailsTheRun) {
    using C = KitroCoreCalls;
    const std::string tableOf = "Kitro ZQ (ver 7.0)";
    const std::string productFailure = failure("Failed to get extension of product, status = ");
    const std::string installing = "Installing extension with file path = " + packagePath_;
    // Each case breaks one core call through failing(...) or a custom injection. Some outcomes are
    // not obvious from the names. A failed terminate still exits 0 after printing its table. A
    // failing enable followed by a listing keeps the exit code 247. A failed update lookup by
    // extension id prints nothing. The count and records failures of /list_update print the same
    // line. Table failures are followed by productFailure because the per-product step reports the
    // same status again.
    const std::vector<Case> cases = {
        // Commands.
        {"init",
         {"/list", "others"},
         failing(&C::KitroInit),
         {failure("Kitro init failed, status = ")}},
        {"terminate",
         {"/list", "others"},
         failing(&C::KitroTerminate),
         {"0 extension installed for others", kHeader, kSeparator, "",
          failure("Failed to terminate Kitro, status = ")},
         0},
        {"install",
         {"/install", packagePath_},
         failing(&C::KitroInstallExtension),
         {installing, failure("Failed to install, status = ")},
         kInjectedExit,
         {"{\"ReturnCode\":-777,\"ReturnMsg\":\"injected failure\",\"Operation\":\"install\","
          "\"BundleId\":\"\",\"Version\":\"\"}"}},
        {"install for all",
         {"/install_for_all", packagePath_},
         failing(&C::KitroInstallExtensionForAll),
         {installing,
          failure("Failed to install the extension for all users on the machine, status = ")}},
        {"remove: no handle",
         {"/remove", "Hello"},
         failing(&C::KitroGetExtensionHandleByName),
         {"Removing Hello",
          failure("Failed to get extension handle by extension name, status = ")}},
        {"remove refused",
         {"/remove", "Hello"},
         failing(&C::KitroRemoveExtension),
         {"Removing Hello", "Failed to remove Hello, status = -777"},
         kInjectedExit,
         {"{\"ReturnCode\":-777,\"ReturnMsg\":\"injected failure\",\"Operation\":\"uninstall\","
          "\"BundleId\":\"Hello\",\"Version\":\"1.2.0\"}"}},
        {"remove for all",
         {"/remove_for_all", "Hello"},
         failing(&C::KitroRemoveExtensionForAll),
         {"Removing Hello",
          "Failed to remove the extension for all users in this machine, status = -777"}},
        {"enable: no handle",
         {"/enable", "Hello"},
         failing(&C::KitroGetExtensionHandleByName),
         {failure("Failed to get extension handle by extension name, status = ")}},
        {"enable",
         {"/enable", "Hello"},
         failing(&C::KitroEnableExtension),
         {failure("Failed to enable Hello, status = ")}},
        {"disable",
         {"/disable", "Hello"},
         failing(&C::KitroDisableExtension),
         {failure("Failed to disable Hello, status = ")}},
        {"update: no handle",
         {"/update", "Hello"},
         failing(&C::KitroGetExtensionHandleByName),
         {failure("Failed to get extension, status = ")}},
        {"update",
         {"/update", "Hello"},
         failing(&C::KitroUpdateExtension),
         {failure("Update extension failed, status = ")}},
        {"logging level",
         {"/enable_logging", "all"},
         failing(&C::KitroSetLoggingLevel),
         {failure("Failed to set logging level status = ")}},
        {"skip encrypted",
         {"/skip_encrypted"},
         failing(&C::KitroSetSkipEncrypted),
         {failure("Failed to set Skip Encrypted status = ")}},
        {"a later success keeps the failure",
         {"/enable", "Hello", "/list", "others"},
         failing(&C::KitroEnableExtension),
         {failure("Failed to enable Hello, status = "), "0 extension installed for others", kHeader,
          kSeparator, ""}},

        // Tables.
        {"list others: count",
         {"/list", "others"},
         failing(&C::KitroGetExtensionCountOfProductByDisplayName),
         {failure("Failed to get extension count of product status = "), productFailure}},
        {"list versions: count",
         {"/list", "Kitro ZQ"},
         failing(&C::KitroGetCountOfProductVersions),
         {failure("Failed to get product versions count, status = ")}},
        {"list versions: list",
         {"/list", "Kitro ZQ"},
         failing(&C::KitroGetProductVersionsList),
         {failure("Failed to get product versions list, status = ")}},
        {"list all: count",
         {"/list", "all"},
         failing(&C::KitroGetCountOfProduct),
         {failure("Failed to get product count, status = ")}},
        {"list all: list",
         {"/list", "all"},
         failing(&C::KitroGetProductsList),
         {failure("Failed to get product list, status = ")}},
        {"table: handles",
         {"/list", tableOf},
         failing(&C::KitroGetExtensionsListOfProductByDisplayName),
         joined(kTableStart,
                {failure("Failed to get extensions list of product status = "), productFailure})},
        {"table: state",
         {"/list", tableOf},
         failing(&C::KitroGetExtensionStatus),
         joined(kTableStart,
                {failure("Failed to get extension status, status = "), productFailure})},
        {"table: version",
         {"/list", tableOf},
         failing(&C::KitroGetExtensionVersion),
         joined(kTableStart,
                {failure("Failed to get extension version, status = "), productFailure})},
        {"table: name",
         {"/list", tableOf},
         failing(&C::KitroGetExtensionName),
         joined(kTableStart, {failure("Failed to get extension name status = "), productFailure})},

        // Update listings.
        {"updates: product name",
         {"/list_update", tableOf},
         failing(&C::KitroGetProductNameByProductDisplayName),
         {failure("Get product name failed, status = ")}},
        {"updates: count",
         {"/list_update", tableOf},
         failing(&C::KitroGetCountOfUpdateExtByProduct),
         {failure("Get extension count failed, status = ")}},
        {"updates: records",
         {"/list_update", tableOf},
         failing(&C::KitroGetUpdateInfoByProduct),
         {failure("Get extension count failed, status = ")}},
        {"all updates: count",
         {"/list_update", "all"},
         failing(&C::KitroGetCountOfProduct),
         {failure("Get product count failed, status = ")}},
        {"all updates: display names",
         {"/list_update", "all"},
         failing(&C::KitroGetProductsList),
         {failure("Get product displayname failed, status = ")}},
        {"all updates: product names",
         {"/list_update", "all"},
         failing(&C::KitroGetProductNameByProductDisplayName),
         {failure("KitroGetProductNameByProductDisplayName failed, status = ")}},
        {"update of one: handle",
         {"/list_update_extension", "Hello"},
         failing(&C::KitroGetExtensionHandleByName),
         {failure("Failed to get extension, status = ")}},
        {"update of one: information",
         {"/list_update_extension", "Hello"},
         failing(&C::KitroGetUpdateInfoByExtId),
         {}},

        // The XML list.
        {"xml: product count",
         {"/list_as_xml", "all"},
         failing(&C::KitroGetCountOfProduct),
         {failure("Failed to get product count, status = ")}},
        {"xml: product names",
         {"/list_as_xml", "all"},
         failing(&C::KitroGetProductsList),
         {failure("Failed to get product display name, status = ")}},
        {"xml: extension count",
         {"/list_as_xml", tableOf},
         failing(&C::KitroGetExtensionCountOfProductByDisplayName),
         {failure("Failed to get extension count of product status = "),
          failure("Failed to get extension info, status = ")}},
        {"xml: extension list",
         {"/list_as_xml", tableOf},
         failing(&C::KitroGetExtensionsListOfProductByDisplayName),
         {failure("Failed to get extension list of product status = "),
          failure("Failed to get extension info, status = ")}},
        {"xml: metadata",
         {"/list_as_xml", tableOf},
         failing(&C::KitroGetExtensionMetadataStruct),
         {"<extensions>", failure("Failed to get extension meta-data, status = ")}},

        // Absurd counts are failed queries, with the library's argument status.
        {"absurd product count",
         {"/list", "all"},
         [](KitroCoreCalls& calls) {
             // The count call succeeds with status 0 but reports 2,000,000,000. The tool must
             // treat it as a failed query with status −401 and exit 111.
             calls.KitroGetCountOfProduct = [](int32_t* count) {
                 *count = kAbsurdCount;
                 return 0;
             };
         },
         {failure("Failed to get product count, status = ", "-401")},
         kArgumentExit},
        {"absurd version count",
         {"/list", "Kitro ZQ"},
         [](KitroCoreCalls& calls) {
             // The same check for the version count of a product. The unnamed second argument is
             // the display name.
             calls.KitroGetCountOfProductVersions = [](int32_t* count, const char*) {
                 *count = kAbsurdCount;
                 return 0;
             };
         },
         {failure("Failed to get product versions count, status = ", "-401")},
         kArgumentExit},
        {"absurd extension count",
         {"/list_as_xml", tableOf},
         [](KitroCoreCalls& calls) {
             // A bad extension count for a product also fails the product's extension info with
             // −401, as the second expected line shows.
             calls.KitroGetExtensionCountOfProductByDisplayName = [](const char*, int32_t* count) {
                 *count = kAbsurdCount;
                 return 0;
             };
         },
         {failure("Failed to get extension count of product status = ", "-401"),
          failure("Failed to get extension info, status = ", "-401")},
         kArgumentExit},
        {"absurd update count",
         {"/list_update", tableOf},
         [](KitroCoreCalls& calls) {
             // A bad update count prints the same line as a failed update-count call, only with
             // −401.
             calls.KitroGetCountOfUpdateExtByProduct = [](const char*, int32_t* count) {
                 *count = kAbsurdCount;
                 return 0;
             };
         },
         {failure("Get extension count failed, status = ", "-401")},
         kArgumentExit},
        {"absurd name size",
         {"/list", tableOf},
         [](KitroCoreCalls& calls) {
             calls.KitroGetExtensionName = [](int32_t, uint32_t, char*, uint32_t* size) {
                 *size = 0xFFFFFFFFu;
                 return 0;
             };
         },
         joined(kTableStart, {failure("Failed to get extension name status = ", "-401"),
                              failure("Failed to get extension of product, status = ", "-401")}),
         kArgumentExit},
        // Products times extensions are held to the bound of one count: the second product's
        // extensions would take the list past it.
        {"absurd extension total",
         {"/list_as_xml", "all"},
         [](KitroCoreCalls& calls) {
             // The two products are named First and Second. The names are copied into the tool's
             // buffers.
             twoProducts(calls, [](char* name, int32_t index) {
                 std::strcpy(name, index == 0 ? "First" : "Second");
             });
             calls.KitroGetExtensionCountOfProductByDisplayName = [](const char*, int32_t* count) {
                 *count = 60000;
                 return 0;
             };
             // Returns success without writing any handle, so the only failure expected is the
             // total bound.
             calls.KitroGetExtensionsListOfProductByDisplayName = [](const char*, int32_t,
                                                                     int32_t*) { return 0; };
         },
         {failure("Failed to get extension count of product status = ", "-401"),
          failure("Failed to get extension info, status = ", "-401")},
         kArgumentExit},
        // Display names that fill their whole buffer reach the library as 64-character texts,
        // never running on into the next buffer.
        {"full-length display names",
         {"/list_update", "all"},
         [](KitroCoreCalls& calls) {
             twoProducts(calls, [](char* name, int32_t index) {
                 // Fills all KITRO_PRODUCT_NAME_SIZE bytes with 'A' or 'B' and no terminating
                 // zero. The tool has to bound each name by its buffer.
                 std::memset(name, 'A' + index, KITRO_PRODUCT_NAME_SIZE);
             });
             calls.KitroGetProductNameByProductDisplayName = [](const char* displayName,
                                                                char* productName) {
                 // Any other length, such as a name that ran on into the next buffer, makes the
                 // call fail. Passing means no output and exit 0.
                 if (std::strlen(displayName) != KITRO_PRODUCT_NAME_SIZE) {
                     return kInjectedStatus;
                 }
                 // Both calls succeed. The case expects no lines, so the resulting update count
                 // prints nothing.
                 std::strcpy(productName, "KTZQ");
                 return 0;
             };
         },
         {},
         0},
    };
    for (const Case& testCase : cases) {
        // Labels any failed expectation with the case name, since all cases share one test.
        SCOPED_TRACE(testCase.name);
        // Empties the notification inbox so payloads() sees only this run.
        clearInbox();
        const ToolRun result = run(testCase.arguments, testCase.injection);
        EXPECT_THAT(linesOf(result.out), ElementsAreArray(testCase.lines));
        EXPECT_EQ(result.exitCode, testCase.exitCode);
        // Every failure line is expected on standard output, and standard error must stay empty.
        EXPECT_EQ(result.err, "");
        EXPECT_THAT(payloads(), ElementsAreArray(testCase.payloads));
    }
}

TEST_F(CoreFailureTextsTest, AnAllocationFailureEndsTheRunWithAFailureCode) {
    // The exception comes out of the core call itself, not out of an error status.
    const ToolRun result = run({"/list", "all"}, [](KitroCoreCalls& calls) {
        // The explicit return type is needed because the lambda body only throws.
        calls.KitroGetCountOfProduct = [](int32_t*) -> int32_t { throw std::bad_alloc(); };
    });
    // Ends with exit 255, and the exception text "std::bad_alloc" is printed on standard error.
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(result.err, "std::bad_alloc\n");
}

} // namespace
} // namespace kitrocmd_unit
