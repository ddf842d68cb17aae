// Removing and copying whole entries through folder descriptors, following no link: what the
// service does below a path once the path itself has been resolved and judged.
#pragma once

#include <string>

// Removes the entry name of folder: a file or a link itself, a folder with everything in it.
// A folder that its owner may not write is made writeable first. Answers 0 or an errno.
int RemoveEntry(int folder, const std::string& name);

// Which step of a copy failed, for naming the failure.
enum class CopyStep { kOpenSource, kRead, kCreate, kWrite, kOther };

struct CopyOutcome {
    int error = 0;
    CopyStep step = CopyStep::kOther;
};

// Copies the entry sourceName of sourceFolder to the new entry targetName of targetFolder: a
// file's content, a folder with its content, a link as a link. Nothing is created with
// set-uid, set-gid or sticky bits; each entry gets the source's permission bits with the
// process's umask applied. syncFile flushes a copied file to the disk before answering.
CopyOutcome CopyEntry(int sourceFolder, const std::string& sourceName, int targetFolder,
                      const std::string& targetName, bool syncFile);
