/*
 * Points a shell tool's record at a batch wrapper written for its executable, and keeps the
 * record's path when no wrapper could be written.
 */
#include "ShellToolWrapper.h"

#include "Launch/BatchWrapper.h"

namespace VoObjects::Hopline {

void wrapShellTool(HLConnectorAppInfo& record) {
    if (const std::optional<std::string> wrapper = writeBatchWrapper(record.Path.data())) {
        record.Path.assign(wrapper->c_str());
    }
}

} // namespace VoObjects::Hopline
