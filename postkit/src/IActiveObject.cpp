#include "postkit/IActiveObject.h"

#include "postkit/CActiveObject.h"

#include <cstdio>

namespace postkit {

int IActiveObject::GetInstance(IActiveObjectUniquePtr& a_pActiveObject,
                               const std::string& a_sName) {
    CActiveObjectUniquePtr pCreated;
    const int iStatus = CActiveObject::GetInstance(pCreated, a_sName);
    if (iStatus == 0) {
        a_pActiveObject = std::move(pCreated);
    }
    return iStatus;
}

int IActiveObject::SafeStop(const IActiveObjectUniquePtr& a_pActiveObject) {
    std::printf("IActiveObject::SafeStop++\n");
    int iStatus = 1;
    if (a_pActiveObject) {
        iStatus = a_pActiveObject->Stop();
    } else {
        std::printf("a_pActiveObject is nil, not calling stop\n");
    }
    std::printf("IActiveObject::SafeStop--\n");
    std::fflush(stdout);
    return iStatus;
}

} // namespace postkit
