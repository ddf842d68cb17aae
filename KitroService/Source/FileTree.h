// Removing and copying whole entries through folder descriptors, following no link: what the
// service does below a path once the path itself has been resolved and judged.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <set>
#include <string>
#include <utility>

// How many folder levels below the entry it was given a removal or a copy walks: the walk
// recurses once per level and holds a descriptor or two per level, so a tree that a client
// built deeper than this is refused rather than allowed to exhaust the thread's stack or the
// process's descriptors.
constexpr int kMostFolderLevels = 1024;
// The failure of a walk that met a folder deeper than kMostFolderLevels.
constexpr int kTreeTooDeep = ELOOP;

// Entries known by device and inode number.
using EntrySet = std::set<std::pair<dev_t, ino_t>>;

// Removes the entry name of folder: a file or a link itself, a folder with everything in it.
// A folder that its owner may not write is made writeable first. Answers 0 or an errno.
int RemoveEntry(int folder, const std::string& name);

// Which step of a copy failed, for naming the failure.
enum class CopyStep { kOpenSource, kRead, kCreate, kWrite, kOther };

struct CopyOutcome {
    int error = 0;
    CopyStep step = CopyStep::kOther;
};

struct CopyOptions {
    // Flushes a copied file (not the files inside a copied folder) to the disk before answering.
    bool syncFile = false;
    // When set, only files and folders in it are read; any other is refused with EACCES at the
    // kOpenSource step. Links are copied as links and never judged.
    const EntrySet* readable = nullptr;
};

// Copies the entry sourceName of sourceFolder to the new entry targetName of targetFolder: a
// file's content, a folder with its content, a link as a link. Nothing is created with
// set-uid, set-gid or sticky bits; each entry gets the source's permission bits with the
// process's umask applied.
CopyOutcome CopyEntry(int sourceFolder, const std::string& sourceName, int targetFolder,
                      const std::string& targetName, const CopyOptions& options);
