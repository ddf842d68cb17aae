/*
 * Reads who is on the other end of the connection the calling thread serves, or who this process
 * is. ProcessIdentity takes the effective ids and calls getgroups twice: once for the count and
 * once to fill. PeerOfServedConnection reads SO_PEERCRED and then the peer's supplementary groups
 * through ReadPeerGroups. It marks the identity known only when both reads succeed, and falls back
 * to the process identity when no channel is served.
 */
#include "PeerIdentity.h"

#include <nkfoundation/ncomm/ServedChannel.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The supplementary groups of the socket's peer; false when they cannot be read.
bool ReadPeerGroups(int socket, std::vector<gid_t>& groups) {
    groups.resize(16);
    for (;;) {
        socklen_t length = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (::getsockopt(socket, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) == 0) {
            groups.resize(length / sizeof(gid_t));
            return true;
        }
        // ERANGE tells the length needed.
        if (errno != ERANGE || length <= groups.size() * sizeof(gid_t)) {
            return false;
        }
        groups.resize(length / sizeof(gid_t));
    }
}

} // namespace

PeerIdentity ProcessIdentity() {
    PeerIdentity identity;
    identity.uid = ::geteuid();
    identity.gid = ::getegid();
    const int count = ::getgroups(0, nullptr);
    identity.groups.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    identity.known = count >= 0 && ::getgroups(count, identity.groups.data()) == count;
    return identity;
}

PeerIdentity PeerOfServedConnection() {
    const nkfoundation::io::INKChannel* channel = nkfoundation::ncomm::ServedChannel();
    if (channel == nullptr) {
        return ProcessIdentity();
    }
    const int socket = static_cast<int>(channel->Handle());
    PeerIdentity identity;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        !ReadPeerGroups(socket, identity.groups)) {
        return identity;
    }
    identity.uid = credentials.uid;
    identity.gid = credentials.gid;
    identity.known = true;
    return identity;
}
