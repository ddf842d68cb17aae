// The note kept beside a mailslot name in the user's private mailslot folder, for whoever holds
// the name next.
#include "platform/Mailslot.h"

#include "DescriptorSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

using detail::UniqueFd;

// A note holds a few short lines; a longer file is not one this layer wrote, and is not read.
constexpr std::size_t kLongestNote = 64 * 1024;

} // namespace

std::string Mailslot::note() const {
    if (!isOpen()) {
        return {};
    }
    // O_NOFOLLOW and the checks below: only a plain file of the user's own is read.
    const UniqueFd file(
        ::openat(folder_, noteFileName_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != ::geteuid() || static_cast<std::size_t>(status.st_size) > kLongestNote) {
        return {};
    }
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t read = ::read(file.get(), text.data() + got, text.size() - got);
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read <= 0) {
            break;
        }
        got += static_cast<std::size_t>(read);
    }
    text.resize(got);
    return text;
}

std::error_code Mailslot::keepNote(std::string_view note) {
    if (!isOpen()) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    if (note.empty()) {
        if (::unlinkat(folder_, noteFileName_.c_str(), 0) != 0 && errno != ENOENT) {
            return detail::lastError();
        }
        return {};
    }
    // Only the holder writes the note, so the name written aside is its alone. O_NOFOLLOW and
    // O_NONBLOCK: a link planted there is refused, a FIFO never holds the writer; and only a plain
    // file is written to.
    const std::string aside = noteFileName_ + ".new";
    UniqueFd file(::openat(folder_, aside.c_str(),
                           O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                           S_IRUSR | S_IWUSR));
    if (!file.valid()) {
        return detail::lastError();
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        ::ftruncate(file.get(), 0) != 0) {
        return std::make_error_code(std::errc::operation_not_permitted);
    }
    std::size_t written = 0;
    while (written < note.size()) {
        const ssize_t wrote = ::write(file.get(), note.data() + written, note.size() - written);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            const std::error_code error = detail::lastError();
            ::unlinkat(folder_, aside.c_str(), 0);
            return error ? error : std::make_error_code(std::errc::io_error);
        }
        written += static_cast<std::size_t>(wrote);
    }
    file.reset();
    if (::renameat(folder_, aside.c_str(), folder_, noteFileName_.c_str()) != 0) {
        const std::error_code error = detail::lastError();
        ::unlinkat(folder_, aside.c_str(), 0);
        return error;
    }
    return {};
}

} // namespace platform
