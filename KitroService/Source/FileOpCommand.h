// The service's commands: each answers one request name, reads its arguments from the
// request, does its work and puts its answer into the request's result map.
#pragma once

#include "KitroStatus.h"

#include <nkfoundation/ncomm/NCHost.h>

#include <string>

class PathPolicy;

using Request = nkfoundation::ncomm::INCHost::IRequest;

class CFileOpCommand {
public:
    virtual ~CFileOpCommand() = default;
    // The request name it answers, compared byte for byte.
    virtual const char* Name() const = 0;
    // Fills the request's result; a missing or mistyped argument raises a library exception,
    // which becomes the request's error reply.
    virtual void Execute(Request* request) const = 0;
};

// A command that works on the path in "srcPath": it puts "results" (true for a status of 0
// or more) and writes one debug line to the service log.
class CPathCommand : public CFileOpCommand {
public:
    void Execute(Request* request) const override;

protected:
    // logLabel starts the log line, for example "exist Command:"; paramLabel names the path
    // in it, for example " Param srcPath: ".
    CPathCommand(const PathPolicy& policy, const char* logLabel, const char* paramLabel)
        : policy_(policy), logLabel_(logLabel), paramLabel_(paramLabel) {}

    // Reads arguments beyond "srcPath", in order, before anything is done.
    virtual void CheckMoreArguments(Request*) const {}
    // The work on the path as received; the file functions judge it against the policy.
    virtual KitroStatus Run(const std::string& path) const = 0;
    const PathPolicy& Policy() const { return policy_; }

private:
    const PathPolicy& policy_;
    const char* logLabel_;
    const char* paramLabel_;
};

// The text of the string argument key (a string literal) as UTF-8: a missing key raises NKNullPtr,
// another kind of value NKBadCast. A path holding a zero character is answered as empty (no such
// path).
std::string PathArgument(Request* request, const char* key);
// Raises like PathArgument unless the argument key is a boolean.
bool BooleanArgument(Request* request, const char* key);
// Puts "results": true for a status of 0 or more.
void PutResults(Request* request, bool success);
