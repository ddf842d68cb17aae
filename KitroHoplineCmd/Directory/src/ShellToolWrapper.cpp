#include "ShellToolWrapper.h"

#include <cstdio>

namespace VoObjects::Hopline {

void wrapShellTool(HLConnectorAppInfo& record) {
    const SoString& path = record.Path;
    SoString wrapper;
    if (path.length() > 4 && path.data()[path.length() - 4] == '.') {
        wrapper.assign(path.data(), path.length() - 3);
        wrapper.append("BAT");
    } else {
        wrapper = path;
        wrapper.append(".BAT");
    }
    std::FILE* file = std::fopen(wrapper.data(), "we");
    if (file == nullptr) {
        return;
    }
    std::fprintf(file, "@%s %%1 %%2 %%3 %%4 %%5 %%6 %%7 %%8 %%9\n", path.data());
    const bool written = std::fclose(file) == 0;
    if (written) {
        record.Path = wrapper;
    }
}

} // namespace VoObjects::Hopline
