// The directory's part of the diagnostics tree: every target, installed or running, with its
// settings, and the group entries.
#include "Directory/HoplineConnector.h"

#include "GroupEntries.h"

#include "VoObjects/DiagnosticsRecord.h"
#include "VoObjects/HoplineServices.h"
#include "VoObjects/Specifier.h"

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace VoObjects::Hopline {

namespace {

// How long a running target may take to describe itself, and to tell its status.
constexpr int64_t kInfoTimeoutSeconds = 10;
constexpr int64_t kStatusTimeoutSeconds = 2;

// One record with a plain text value.
void appendRecord(SoString& out, const std::string& path, bool hasChildren, const char* label,
                  const char* value) {
    appendDiagnosticsRecord(out, path, hasChildren, label, SoString(value));
}

const char* onOff(bool on) {
    return on ? "ON" : "OFF";
}

std::vector<std::string> fieldsOf(const std::string& record) {
    std::vector<std::string> fields;
    std::istringstream text(record);
    std::string field;
    while (std::getline(text, field, ';')) {
        fields.push_back(field);
    }
    return fields;
}

// The records a running target gave for "INFO" with a topic (`answer`), under `node`. Context
// records that repeat the target's own node, name, path or status are left out.
void appendTargetInfo(SoString& out, const Specifier& target, const std::string& node,
                      const SoString& answer, bool isContext) {
    const std::string ownNode = std::string("/") + target.data();
    std::istringstream lines(answer.data());
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) {
            continue;
        }
        const std::vector<std::string> fields = fieldsOf(line);
        const std::string path = fields.empty() ? std::string() : fields[0];
        const std::string label = fields.size() > 2 ? fields[2] : std::string();
        if (isContext && (path.empty() || path == ownNode || label == "Name" || label == "Path" ||
                          label == "Status")) {
            continue;
        }
        out.append((node + line + "\n").c_str());
    }
}

// What a running target says about itself: its status and its "INFO" records on its context
// and its thread.
struct TargetAnswers {
    SoString status;
    SoString context;
    SoString thread;
};

// The answers of the running targets, by index; an empty entry for a target that is not
// running. The calling application describes itself through its own context; every other
// running target is asked all its questions at once, so that a target that does not answer
// delays the whole by its longest time-out, not by the sum of them all.
std::vector<TargetAnswers> askRunningTargets(const std::vector<Specifier>& targets,
                                             const std::vector<bool>& running) {
    std::vector<TargetAnswers> answers(targets.size());
    std::vector<CommandQuestion> questions;
    const SoString own = services().ownSpecifier();
    for (size_t i = 0; i < targets.size(); ++i) {
        if (!running[i]) {
            continue;
        }
        if (targets[i] == own) {
            answers[i] = {targets[i].status(), services().localInfo(SoString("context")),
                          services().localInfo(SoString("thread"))};
            continue;
        }
        questions.push_back({targets[i], SoString("STATUS"), kStatusTimeoutSeconds, {}, {}});
        questions.push_back(
            {targets[i], SoString("INFO"), kInfoTimeoutSeconds, SoString("context"), {}});
        questions.push_back(
            {targets[i], SoString("INFO"), kInfoTimeoutSeconds, SoString("thread"), {}});
    }
    services().askTogether(questions);
    size_t asked = 0;
    for (size_t i = 0; i < targets.size(); ++i) {
        if (running[i] && !(targets[i] == own)) {
            answers[i] = {questions[asked].answer, questions[asked + 1].answer,
                          questions[asked + 2].answer};
            asked += 3;
        }
    }
    return answers;
}

} // namespace

void HoplineConnector::diagnostics(SoString& out, const char* pathPrefix) {
    // The targets are taken under the lock; the running tests and the questions to running
    // targets, which wait for answers that other threads may deliver, run without it.
    std::vector<SoString> specifiers;
    {
        ObjectLock hold(*this);
        for (int32_t i = 0, n = targetCount(); i < n; ++i) {
            specifiers.push_back(targetSpecifier(i));
        }
    }
    const std::string targets = std::string(pathPrefix == nullptr ? "" : pathPrefix) + "/targets";
    const int32_t count = static_cast<int32_t>(specifiers.size());
    appendRecord(out, targets, true, "Targets", std::to_string(count).c_str());
    appendRecord(out, targets + "/connector", false, "Connector", domainName().data());
    appendRecord(out, targets + "/installed", true, "Installed", "0");
    appendRecord(out, targets + "/running", true, "Running", "0");

    std::vector<Specifier> parsed;
    std::vector<bool> isRunningAt;
    for (const SoString& specifier : specifiers) {
        parsed.emplace_back(specifier, false);
        isRunningAt.push_back(parsed.back().isRunning());
    }
    const std::vector<TargetAnswers> answers = askRunningTargets(parsed, isRunningAt);
    int32_t running = 0;
    for (size_t i = 0; i < parsed.size(); ++i) {
        const Specifier& target = parsed[i];
        const bool isRunning = isRunningAt[i];
        const SoString& status = answers[i].status;
        running += isRunning ? 1 : 0;
        const std::string node =
            targets + (isRunning ? "/running/" : "/installed/") + target.data();
        appendRecord(out, node, true, target.data(), status.data());
        SoString groupVersion;
        const SoString group = target.group(groupVersion);
        if (!group.isEmpty()) {
            appendRecord(out, node + "/group", false, "Group", group.data());
        }
        appendRecord(out, node + "/path", false, "Path", target.path().data());
        const SoString name =
            displayName(target.app().data(), target.version().data(), target.locale().data());
        if (!name.isEmpty()) {
            appendRecord(out, node + "/displayname", false, "Display Name", name.data());
        }
        appendRecord(out, node + "/authentication", false, "MsgAuthentication",
                     onOff(messageAuthentication(target.data())));
        appendRecord(out, node + "/digest", false, "MsgDigest",
                     onOff(messageDigest(target.data())));
        appendRecord(out, node + "/qtk", false, "QTK", onOff(supportsQTK(target.data())));
        const SoString bundle = bundleIdentifier(target.data());
        if (!bundle.isEmpty()) {
            appendRecord(out, node + "/bundleid", false, "BundleID", bundle.data());
        }
        if (isRunning) {
            appendRecord(out, node + "/status", false, "Status", status.data());
            appendTargetInfo(out, target, node, answers[i].context, true);
            appendTargetInfo(out, target, node, answers[i].thread, false);
        } else {
            appendRecord(out, node + "/status", false, "Status", "(not running)");
        }
        const SoString basename = executableBasename(target.data());
        if (!basename.isEmpty()) {
            SoString exe(basename);
            exe.append('.');
            exe.append(executableExtension(target.data()));
            appendRecord(out, node + "/exename", false, "ExeName", exe.data());
        }
    }
    appendRecord(out, targets + "/installed", true, "Installed",
                 std::to_string(count - running).c_str());
    appendRecord(out, targets + "/running", true, "Running", std::to_string(running).c_str());

    ObjectLock hold(*this);
    const std::string groupsNode = targets + "/groups";
    const SoVector<SoString>* groups = groupList();
    if (groups == nullptr || groups->count() == 0) {
        appendRecord(out, groupsNode, false, "Groups", "(no groups defined)");
        return;
    }
    appendRecord(out, groupsNode, true, "Groups", std::to_string(groups->count()).c_str());
    // Each group version once as a node ("vy3"), each member once as a leaf under it.
    std::set<std::string> shownGroups;
    for (int32_t i = 0; i < groups->count(); ++i) {
        GroupEntry entry;
        if (!splitGroupEntry(*groups->Get(i), entry)) {
            continue;
        }
        const std::string group = std::string(entry.name.data()) + entry.version.data();
        if (shownGroups.insert(group).second) {
            appendRecord(out, groupsNode + "/" + group, true, group.c_str(), "");
        }
        appendRecord(out, groupsNode + "/" + group + "/" + entry.member.data(), false,
                     entry.member.data(), "");
    }
}

} // namespace VoObjects::Hopline
