// Whether a client could read a copy source itself. The service reads with root's rights, so
// a copy made for a client that is not root must never hand it what the kernel would have kept
// from it: the judgement is the kernel's own, made with the client's user and groups.
#pragma once

#include "FileTree.h"
#include "PeerIdentity.h"

#include <string>

// Walks to the entry name of the resolved folder, and through everything inside it when it is
// a folder, on a thread that has taken the peer's user and groups for file access, opening
// each folder on the way and each file and folder for reading as the peer would; links are not
// followed (a copy copies them as links). Fills readable with every file and folder that was
// opened, so that the copy can refuse an entry swapped in afterwards. Answers no error when
// every open succeeded; EACCES (step kOpenSource) when one was refused or the peer's identity
// cannot be taken; kTreeTooDeep (step kOther) beyond kMostFolderLevels.
CopyOutcome CheckPeerMayRead(const PeerIdentity& peer, const std::string& folder,
                             const std::string& name, EntrySet& readable);
