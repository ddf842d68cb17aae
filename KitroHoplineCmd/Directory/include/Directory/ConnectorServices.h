// Plugs an application directory into the messaging services seam: the specifier's and the
// messages' directory questions are answered by the process's directory, or by a given one.
#pragma once

#include "Directory/HoplineConnector.h"
#include "Directory/ProcessConnector.h"

#include "VoObjects/HoplineServices.h"

namespace VoObjects::Hopline {

// Answers the directory part of `Base` (Services or one of its implementations); every other
// question goes to `Base`. Without a directory the answers are Services' own defaults.
template <class Base = Services>
class ConnectorServices : public Base {
public:
    // Answers from `directory`, or from the process's directory while it is null.
    explicit ConnectorServices(HoplineConnector* directory = nullptr) : fixed_(directory) {}

    bool hasDirectory() override { return directory() != nullptr; }
    int32_t targetCount() override {
        HoplineConnector* d = directory();
        return d == nullptr ? Base::targetCount() : d->targetCount();
    }
    SoString targetSpecifier(int32_t index) override {
        HoplineConnector* d = directory();
        return d == nullptr ? Base::targetSpecifier(index) : d->targetSpecifier(index);
    }
    SoString targetPath(const SoString& specifier) override {
        HoplineConnector* d = directory();
        return d == nullptr ? Base::targetPath(specifier) : d->targetPath(specifier.data());
    }
    SoString groupOf(const SoString& specifier, SoString* groupVersion) override {
        HoplineConnector* d = directory();
        return d == nullptr ? Base::groupOf(specifier, groupVersion)
                            : d->groupOf(specifier.data(), groupVersion);
    }
    SoString resolveInGroup(const SoString& source, const SoString& target,
                            const SoString& group) override {
        HoplineConnector* d = directory();
        return d == nullptr ? Base::resolveInGroup(source, target, group)
                            : d->resolveInGroup(source.data(), target.data(), group.data());
    }
    int32_t processId(const SoString& specifier) override {
        HoplineConnector* d = directory();
        return d == nullptr ? Base::processId(specifier) : d->processId(specifier.data());
    }
    bool messageAuthentication(const SoString& specifier) override {
        HoplineConnector* d = directory();
        return d == nullptr ? Base::messageAuthentication(specifier)
                            : d->messageAuthentication(specifier.data());
    }
    bool messageDigest(const SoString& specifier) override {
        HoplineConnector* d = directory();
        return d == nullptr ? Base::messageDigest(specifier) : d->messageDigest(specifier.data());
    }

private:
    HoplineConnector* directory() const { return fixed_ != nullptr ? fixed_ : theConnector(); }

    HoplineConnector* fixed_;
};

} // namespace VoObjects::Hopline
