// Exceptions of input and output: end of file, time-outs and the file-system errors.
#pragma once

#include "nkfoundation/base/Exceptions.h"
#include "nkfoundation/system/SysError.h"

namespace nkfoundation::io {

// "<End Of File>".
class NKEndOfFile : public base::NKException {
public:
    NKEndOfFile();
};

NK_DECLARE_EXCEPTION(NKTimeOut, base::NKException);
NK_DECLARE_EXCEPTION(NKFileExists, system::NKSysError);
NK_DECLARE_EXCEPTION(NKFileNotFound, system::NKSysError);
NK_DECLARE_EXCEPTION(NKDiskFull, system::NKSysError);

} // namespace nkfoundation::io
