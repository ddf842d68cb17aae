// A recording stand-in for the directory, context, endpoints and transport behind the services
// seam, and a fixture that gives each test a private per-user store and fresh message globals.
#pragma once

#include "Hopline/Message.h"
#include "Hopline/MessagingServices.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace hoplinetest {

using VoObjects::SoString;
using VoObjects::Hopline::Message;

class FakeMessaging : public VoObjects::Hopline::MessagingServices {
public:
    // Directory entry of the own application.
    bool directory = false;
    std::string own = "kitro-7.0";
    bool authentication = true;
    bool digest = true;
    // Transport.
    bool sharedStream = true;
    std::set<std::string> heldNames;
    std::vector<std::pair<std::string, std::string>> written; // target, text
    // Context and endpoints.
    bool mainEndpoint = true;
    int32_t serial = 100;
    std::vector<std::string> notices;  // "target|sender|type|serial"
    std::vector<std::string> forwards; // "command|queue|note|type|serial"
    std::function<void()> onNotice;

    bool hasDirectory() override { return directory; }
    SoString targetSpecifier(int32_t index) override {
        return index == -1 ? SoString(own.c_str()) : SoString();
    }
    bool messageAuthentication(const SoString& specifier) override {
        return specifier == own.c_str() ? authentication : true;
    }
    bool messageDigest(const SoString& specifier) override {
        return specifier == own.c_str() ? digest : true;
    }
    bool hasContext() override { return true; }
    int32_t nextSerial() override { return serial++; }
    bool hasSharedStream() override { return sharedStream; }
    bool isNameFree(const SoString& name) override { return heldNames.count(name.data()) == 0; }
    bool sendThroughSharedStream(const SoString& target, const SoString& text) override {
        written.emplace_back(target.data(), text.data());
        return true;
    }
    bool sendThroughMainEndpoint(Message& message) override;
    void forwardCopy(const Message& message, const char* command, const SoString& queueName,
                     const char* note) override;
};

class MessagingTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sets the own application's security switches and makes the globals read them again.
    void useSecurity(bool authentication, bool digest);

    FakeMessaging services_;

private:
    std::string folder_;
};

// The lines of a text, each without its line feed.
std::vector<std::string> linesOf(const std::string& text);

} // namespace hoplinetest
