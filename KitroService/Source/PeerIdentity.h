// Who asked for a command: the user and groups of the process on the other end of the
// connection, as the kernel recorded them when it connected. The service acts with root's
// rights, so a copy judges by this identity what its client could have read itself.
#pragma once

#include <sys/types.h>

#include <vector>

struct PeerIdentity {
    // False when the kernel's record could not be read: such a peer may read nothing.
    bool known = false;
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    // The supplementary groups.
    std::vector<gid_t> groups;

    bool IsRoot() const { return known && uid == 0; }
};

// This process's own identity (effective user, group and supplementary groups): who asks when
// a file function is called within the process rather than for a client.
PeerIdentity ProcessIdentity();

// The peer of the connection that the calling thread serves (the request host marks its
// threads); this process's own identity on a thread that serves no connection.
PeerIdentity PeerOfServedConnection();
