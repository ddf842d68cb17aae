// Tells the maker's desktop application how a per-user install or remove ended, through the
// desktop messaging library. Nothing waits for an answer.
#pragma once

#include <cstdint>
#include <string>

// The JSON object of one result, written without blanks: ReturnCode, ReturnMsg, Operation,
// BundleId and Version, in this order.
std::string resultPayload(int32_t returnCode, const std::string& returnMessage,
                          const std::string& operation, const std::string& bundleId,
                          const std::string& version);

// Posts one result message; does nothing when the messaging library gives no dispatcher.
void sendResultMessage(int32_t returnCode, const std::string& returnMessage,
                       const std::string& operation, const std::string& bundleId,
                       const std::string& version);
