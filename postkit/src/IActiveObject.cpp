/*
 * Builds the concrete worker behind the interface and stops one through a null-checked wrapper.
 */
#include "postkit/IActiveObject.h"

#include "postkit/CActiveObject.h"

#include "postkit/StandardOutput.h"

namespace postkit {

int IActiveObject::GetInstance(IActiveObjectUniquePtr& a_pActiveObject,
                               const std::string& a_sName) {
    CActiveObjectUniquePtr pCreated;
    const int iStatus = CActiveObject::GetInstance(pCreated, a_sName);
    // On failure a_pActiveObject keeps what it held, and the partly made object goes with
    // pCreated.
    if (iStatus == 0) {
        a_pActiveObject = std::move(pCreated);
    }
    return iStatus;
}

int IActiveObject::SafeStop(const IActiveObjectUniquePtr& a_pActiveObject) {
    WriteStandardOutputLine("IActiveObject::SafeStop++");
    // 1 stays the result when nothing is held.
    int iStatus = 1;
    if (a_pActiveObject) {
        iStatus = a_pActiveObject->Stop();
    } else {
        WriteStandardOutputLine("a_pActiveObject is nil, not calling stop");
    }
    WriteStandardOutputLine("IActiveObject::SafeStop--");
    return iStatus;
}

} // namespace postkit
