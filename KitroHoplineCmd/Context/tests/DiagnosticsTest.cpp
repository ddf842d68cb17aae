/*
 * Checks the library's diagnostics, both as `path;flag;label;value;` records, where flag 1 marks a
 * heading, and in the indented pretty form. The checks cover the record order, the values taken
 * from the sample fixture, and how the instance records change once an endpoint is registered.
 * Records for selected sections come from `infoRecords`, whose output order is fixed whatever
 * order the sections are asked in.
 */
#include "ContextTestSupport.h"

#include "Context/HoplineContext.h"
#include "Context/HoplineLibrary.h"
#include "Endpoint/HoplineThread.h"

#include <gmock/gmock.h>

#include <string>

namespace contexttest {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace VoObjects;

// Seeds the output with "stale". The `StartsWith` checks below then show that `getDiagnostics`
// replaces the string rather than appending to it.
std::string diagnostics(bool pretty) {
    SoString out("stale");
    Hopline::getDiagnostics(out, pretty);
    return out.data();
}

using LibraryDiagnosticsTest = LibraryTest;

// The group, path, version and build values come from the sample fixture the store was given in
// `SetUp`.
TEST_F(LibraryDiagnosticsTest, RecordsOfContextThreadEndpointsAndDirectory) {
    inChild([] {
        ASSERT_TRUE(Hopline::init("kitro-7.0", true));
        HoplineContext* context = Hopline::currentContext();
        ASSERT_TRUE(waitForPumpThread());
        std::string records = diagnostics(false);
        EXPECT_THAT(records, StartsWith("/kitro-7.0/context;1;Info;;\n"
                                        "/kitro-7.0/context/name;0;Name;kitro-7.0;\n"
                                        "/kitro-7.0/context/status;0;Status;IDLE;\n"
                                        "/kitro-7.0/context/group;0;Group;vy;\n"
                                        "/kitro-7.0/context/path;0;Path;/opt/orvex/Kitro 7.0/"
                                        "Kitro.exe;\n"
                                        "/kitro-7.0/context/version;0;Version;2.0;\n"
                                        "/kitro-7.0/context/build;0;Build;QL 4.5.6;\n"));
        // The status question itself takes serial numbers, so only the form is fixed here.
        EXPECT_THAT(records, ContainsRegex("\n/kitro-7.0/context/nextsnr;0;Next serial number;"
                                           "[0-9]+;\n/kitro-7.0/context/logging;0;Logging:;OFF;\n"
                                           "/kitro-7.0/context/now;0;Now;[0-9:]{8};\n"));
        // The message records follow the context records, and the thread record comes straight
        // after them.
        EXPECT_THAT(records, HasSubstr("/kitro-7.0/context/messages;1;Messages;;\n"
                                       "/kitro-7.0/context/messages/version;0;Message Version;"
                                       "2.05;\n"
                                       "/kitro-7.0/context/messages/authentication;0;"
                                       "Authentication;OFF;\n"
                                       "/kitro-7.0/context/messages/digest;0;Digest;OFF;\n"
                                       "/kitro-7.0/thread;1;Thread;kitro-7.0#thread;\n"));
        // No endpoint is registered yet, so the count is 0 and no instance child records exist.
        EXPECT_THAT(records, HasSubstr("/kitro-7.0/instances;1;Instances;0;\n"));
        EXPECT_THAT(records, Not(HasSubstr("/kitro-7.0/instances/")));
        // The running application itself is described from its own context and pump thread.
        EXPECT_THAT(records,
                    HasSubstr("\n/kitro-7.0/targets/running/kitro-7.0;1;kitro-7.0;IDLE;\n"));
        // A running target's records repeat the target's own record paths under
        // `/targets/running/<specifier>`, so the name appears twice in the path.
        EXPECT_THAT(records, HasSubstr("\n/kitro-7.0/targets/running/kitro-7.0/kitro-7.0/context/"
                                       "version;0;Version;2.0;\n"));
        EXPECT_THAT(records, HasSubstr("\n/kitro-7.0/targets/running/kitro-7.0/kitro-7.0/thread;1;"
                                       "Thread;kitro-7.0#thread;\n"));

        // Registering "main" adds the instance `kitro-7.0#main`, shown with the value "(main)".
        context->registerEndpoint("main");
        records = diagnostics(false);
        EXPECT_THAT(records, HasSubstr("/kitro-7.0/instances;1;Instances;1;\n"
                                       "/kitro-7.0/instances/kitro-7.0#main;1;kitro-7.0#main;"
                                       "(main);\n"));

        // The pretty form is the title and a rule line, then headings written as "Label: " after a
        // blank line and leaves written as "Label = value", indented with tabs by depth. It ends
        // with the rule.
        const std::string pretty = diagnostics(true);
        EXPECT_THAT(pretty, StartsWith("Hopline Diagnostics\n----------------------\n"
                                       "\n\tInfo: \n\t\tName = kitro-7.0\n"));
        EXPECT_THAT(pretty, HasSubstr("\n\tInstances: 1\n"));
        EXPECT_THAT(pretty, testing::EndsWith("\n----------------------\n"));
        EXPECT_TRUE(Hopline::terminate());
    });
}

TEST_F(LibraryDiagnosticsTest, InfoSectionsInTheirFixedOrder) {
    inChild([] {
        ASSERT_TRUE(Hopline::init("ulmon-2.0", true));
        HoplineContext* context = Hopline::currentContext();
        context->registerEndpoint("main");
        ASSERT_TRUE(waitForPumpThread());

        // A selection starts with the application's own record, which carries its status, before
        // the selected sections.
        const std::string thread = context->infoRecords(SoString("thread")).data();
        EXPECT_THAT(thread, StartsWith("/ulmon-2.0;1;ulmon-2.0;IDLE;\n"
                                       "/ulmon-2.0/thread;1;Thread;ulmon-2.0#thread;\n"));

        // The sections are asked for as log then messages, yet messages come first. Each section
        // is rooted at its own top-level path, not under the application.
        const std::string both = context->infoRecords(SoString("log,messages")).data();
        EXPECT_EQ(both, "/messages;1;Messages;;\n"
                        "/messages/ulmon-2.0;1;ulmon-2.0;1;\n"
                        "/messages/ulmon-2.0/ulmon-2.0#main;1;ulmon-2.0#main;(main);\n"
                        "/messages/ulmon-2.0/ulmon-2.0#main/in;1;Incoming;0;\n"
                        "/messages/ulmon-2.0/ulmon-2.0#main/out;1;Outgoing;0;\n"
                        "/messages/ulmon-2.0/ulmon-2.0#main/handler;1;Handler;0;\n"
                        "/log;1;Log;;\n"
                        "/log/ulmon-2.0;1;ulmon-2.0;1;\n"
                        "/log/ulmon-2.0/ulmon-2.0#main;1;ulmon-2.0#main;(main);\n"
                        "/log/ulmon-2.0/ulmon-2.0#main/in;1;Incoming;0;\n"
                        "/log/ulmon-2.0/ulmon-2.0#main/out;1;Outgoing;0;\n"
                        "/log/ulmon-2.0/ulmon-2.0#main/handler;1;Handler;0;\n");

        // An empty selection also begins with the application record and then the context section.
        const std::string all = context->infoRecords(SoString("all")).data();
        EXPECT_THAT(std::string(context->infoRecords(SoString("")).data()),
                    StartsWith("/ulmon-2.0;1;ulmon-2.0;IDLE;\n/ulmon-2.0/context;1;Info;;\n"));
        // `find` gives npos for a missing record, and npos is larger than any position. An
        // `EXPECT_LT` against a missing later record would therefore pass, which is why
        // `targetsAt` is also checked against npos.
        const size_t contextAt = all.find("/ulmon-2.0/context;1;Info;;\n");
        const size_t threadAt = all.find("/ulmon-2.0/thread;1;Thread;");
        const size_t messagesAt = all.find("\n/messages;1;Messages;;\n");
        const size_t targetsAt = all.find("\n/targets;1;Targets;");
        EXPECT_LT(contextAt, threadAt);
        EXPECT_LT(threadAt, messagesAt);
        EXPECT_LT(messagesAt, targetsAt);
        EXPECT_NE(targetsAt, std::string::npos);
        // "all" leaves out the log section.
        EXPECT_EQ(all.find("/log;"), std::string::npos);
        EXPECT_TRUE(Hopline::terminate());
    });
}

} // namespace
} // namespace contexttest
