#include "Transport/InterAppStream.h"

#include "RuntimeFolder.h"

#include "Transport/SendWait.h"
#include "VoObjects/HoplineIds.h"
#include "VoObjects/HoplineSystem.h"
#include "platform/Mailslot.h"

#include <optional>
#include <string>
#include <string_view>

namespace VoObjects::Hopline {

namespace {

constexpr const char* kPerUserRoot = "\\\\.\\mailslot\\orvex\\";
constexpr const char* kFlatRoot = "\\\\.\\mailslot\\Dulvemorsket_";

// The platform name of a mailslot: its whole path, which the platform only hashes.
std::string mailslotPath(const SoString& prefix, const char* name, int32_t length = -1) {
    std::string path(prefix.data(), static_cast<size_t>(prefix.length()));
    path.append(name, length < 0 ? std::char_traits<char>::length(name) : length);
    return path;
}

} // namespace

// The mailslot a stream holds; closed when its name could not be taken.
class MailslotHandle : public SoHeap {
public:
    platform::Mailslot mailslot;
};

bool isSameEndpointName(const SoString& first, const SoString& second) {
    return first == second;
}

SoString mailslotPrefix(bool flat) {
    if (flat) {
        return SoString(kFlatRoot);
    }
    SoString prefix(kPerUserRoot);
    prefix.append(userId());
    prefix.append(backslashText());
    return prefix;
}

BaseInterAppStream::BaseInterAppStream(const char* name, bool flat)
    : name_(name), prefix_(mailslotPrefix(flat)), flat_(flat) {}

BaseInterAppStream::~BaseInterAppStream() = default;

bool BaseInterAppStream::isEmpty() const {
    ObjectLock guard(*this);
    return received_.isEmpty();
}

SoString BaseInterAppStream::takeReceived() {
    ObjectLock guard(*this);
    SoString taken(received_);
    received_.assign("", 0);
    return taken;
}

StreamRecord&
BaseInterAppStream::record(const std::function<std::unique_ptr<StreamRecord>()>& make) {
    std::lock_guard<std::mutex> guard(recordGuard_);
    if (record_ == nullptr) {
        record_ = make();
    }
    return *record_;
}

bool BaseInterAppStream::send(const SoString& target, const SoString& message) {
    return send(target.data(), target.length(), message.data(), message.length());
}

WinInterAppStream::WinInterAppStream(const char* name, bool flat)
    : BaseInterAppStream(name, flat), mailslot_(new MailslotHandle) {
    // A held name leaves the stream closed; that is the answer, not an error to report.
    (void)mailslot_->mailslot.open(runtimeFolder(), mailslotPath(prefix(), this->name().data()));
}

WinInterAppStream::~WinInterAppStream() {
    delete mailslot_;
}

bool WinInterAppStream::isOpen() const {
    ObjectLock guard(*this);
    return mailslot_->mailslot.isOpen();
}

bool WinInterAppStream::send(const char* target, int32_t targetLength, const char* message,
                             int32_t messageLength) {
    // No lock: a send touches nothing of the stream but its fixed prefix, and a wait for room
    // must not keep this stream's readers out.
    if (target == nullptr || targetLength <= 0 || messageLength < 0 ||
        (message == nullptr && messageLength > 0)) {
        return false;
    }
    const std::string_view block(message, static_cast<size_t>(messageLength));
    const std::chrono::milliseconds allowance = sendWaitAllowance();
    const auto start = std::chrono::steady_clock::now();
    const std::error_code error = platform::sendToMailslot(
        runtimeFolder(), mailslotPath(prefix(), target, targetLength), block, allowance);
    if (allowance.count() > 0) {
        chargeSendWait(std::chrono::steady_clock::now() - start);
    }
    return !error;
}

bool WinInterAppStream::receive() {
    ObjectLock guard(*this);
    if (!mailslot_->mailslot.isOpen()) {
        return false;
    }
    std::string block;
    if (mailslot_->mailslot.receive(block)) {
        return false;
    }
    received_.append(block.data(), static_cast<int32_t>(block.size()));
    return true;
}

bool WinInterAppStream::hasData() {
    ObjectLock guard(*this);
    return mailslot_->mailslot.isOpen() && mailslot_->mailslot.nextMessageSize().has_value();
}

bool WinInterAppStream::waitForData(std::chrono::milliseconds timeout) {
    // Waits without the lock, so that sends and probes of other threads go on meanwhile; the
    // mailslot itself lives as long as the stream.
    return mailslot_->mailslot.nextMessageSize(timeout).has_value();
}

bool WinInterAppStream::isNameFree(const char* name, bool flat) {
    // Asked without taking the name even for a moment, so that an owner starting at this very
    // time never finds its own name taken by the question.
    return name != nullptr &&
           !platform::isMailslotNameHeld(runtimeFolder(), mailslotPath(mailslotPrefix(flat), name));
}

std::string WinInterAppStream::heldNote() const {
    return mailslot_->mailslot.note();
}

std::string WinInterAppStream::holderOf(const char* name) const {
    const std::optional<platform::MailslotIdentity> holder =
        platform::mailslotIdentity(runtimeFolder(), mailslotPath(prefix(), name));
    if (!holder) {
        return {};
    }
    return std::to_string(holder->device) + ':' + std::to_string(holder->inode) + ':' +
           std::to_string(holder->createdSeconds) + '.' + std::to_string(holder->createdNanoseconds);
}

void WinInterAppStream::keepNote(const std::string& note) {
    // A note that cannot be written leaves the next holder less to go on, nothing worse than a
    // holder that died.
    (void)mailslot_->mailslot.keepNote(note);
}

} // namespace VoObjects::Hopline
