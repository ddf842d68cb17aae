/*
 * Gives each transport test its own user environment and runs peer processes forked from the test,
 * kept in step by two pipes. The child writes a byte to toParent_ to say it is ready, and the
 * parent writes a byte to toChild_ to let it go on. The parent closing its end of toChild_ asks
 * the child to end. The constructor forks, and the child runs body and exits with its result;
 * finish reaps the child, and the destructor calls finish.
 */
#include "TransportTestSupport.h"

#include "Transport/InterAppStream.h"
#include "VoObjects/HoplineIds.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace transporttest {

void PrivateUserTest::SetUp() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "hopline-transport-XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside pattern's own buffer, so folder_ gets the name of the
    // folder it created.
    ASSERT_NE(nullptr, ::mkdtemp(pattern.data()));
    folder_ = pattern;
    const std::string runtime = folder_ + "/runtime";
    ASSERT_EQ(0, ::mkdir(runtime.c_str(), S_IRWXU));
    ::setenv("HOME", folder_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder_ + "/config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // Releasing before initialising drops ids cached under an earlier environment, so the ids are
    // read from this test's store.
    VoObjects::Hopline::releaseIds();
    VoObjects::Hopline::initIds();
    ASSERT_FALSE(VoObjects::Hopline::userId().isEmpty());
}

void PrivateUserTest::TearDown() {
    VoObjects::Hopline::closeSharedStream();
    VoObjects::Hopline::releaseIds();
    std::filesystem::remove_all(folder_);
}

Peer::Peer(const std::function<int(Peer&)>& body) {
    if (::pipe2(toParent_, O_CLOEXEC) != 0 || ::pipe2(toChild_, O_CLOEXEC) != 0) {
        // pid_ stays -1 here, so finish returns -1 without waiting.
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(toParent_[0]);
        ::close(toChild_[1]);
        ::_exit(body(*this));
    }
    ::close(toParent_[1]);
    ::close(toChild_[0]);
    // The parent now holds only toParent_[0] and toChild_[1], the two the destructor closes.
    toParent_[1] = toChild_[0] = -1;
}

Peer::~Peer() {
    finish();
    for (int descriptor : {toParent_[0], toChild_[1]}) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
}

void Peer::ready() {
    const char byte = 'r';
    while (::write(toParent_[1], &byte, 1) < 0 && errno == EINTR) {
    }
}

bool Peer::waitReady() {
    char byte = 0;
    ssize_t count = 0;
    while ((count = ::read(toParent_[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    return count == 1;
}

bool Peer::finishRequested() {
    pollfd entry{toChild_[0], POLLIN, 0};
    // A zero time-out makes this a non-blocking check; end of file after finish's close also
    // counts as readable.
    return ::poll(&entry, 1, 0) > 0;
}

void Peer::tell() {
    // A child that has died already must not take the parent with it: the write fails with
    // EPIPE, and the SIGPIPE it raises is taken while blocked.
    sigset_t brokenPipe;
    sigset_t previous;
    ::sigemptyset(&brokenPipe);
    ::sigaddset(&brokenPipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &brokenPipe, &previous);
    const char byte = 't';
    ssize_t count = 0;
    while ((count = ::write(toChild_[1], &byte, 1)) < 0 && errno == EINTR) {
    }
    if (count < 0 && errno == EPIPE) {
        const timespec noWait{0, 0};
        ::sigtimedwait(&brokenPipe, nullptr, &noWait);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

bool Peer::waitTold() {
    char byte = 0;
    ssize_t count = 0;
    while ((count = ::read(toChild_[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    // After finish closes the write end, read returns 0, so this gives false.
    return count == 1;
}

int Peer::finish() {
    if (finished_ || pid_ <= 0) {
        return exitCode_;
    }
    finished_ = true;
    ::close(toChild_[1]);
    toChild_[1] = -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) {
            return exitCode_;
        }
    }
    // A child ended by a signal gives -1.
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exitCode_;
}

} // namespace transporttest
