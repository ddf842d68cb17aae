// Why the walk over a package's zip records refused it: a CoreError that also names its reason,
// so that a caller can tell the walk's own bounds from damage the archive library would meet too.
#pragma once

#include "CoreError.h"
#include "KitroCoreLib/KitroCoreLib.h"

#include <string>

namespace kitro_core {

enum class WalkRefusal {
    // The stream cannot seek, so none of it can be walked.
    Unseekable,
    // Bounds of the walk's own: some kind of record appears more often than entries are allowed,
    // or zip64 end records hold more than 64 KiB of extensible data together.
    TooManyRecords,
    Zip64ExtensibleDataOverBound,
    // A zip64 end record the walk lands on reaches past the archive's end.
    Zip64RecordPastEnd,
    // A central header the walk lands on reaches past the archive's end.
    CentralHeaderPastEnd,
    // A local header the walk lands on (its fixed part, name or extra field) reaches past the
    // archive's end.
    LocalHeaderPastEnd,
    // A local entry's zip64 extra field ends inside a size it announces.
    Zip64ExtraFieldCutShort,
    // A central header's zip64 extra field ends inside a value the archive library reads from it.
    CentralZip64ExtraFieldCutShort,
    // A local entry's size would move a reader backwards.
    EntrySizeOutOfRange,
    // No data descriptor fits an entry whose sizes follow its data.
    DataDescriptorMissing,
};

class ArchiveWalkError : public CoreError {
public:
    ArchiveWalkError(WalkRefusal reason, const std::string& detail)
        : CoreError(reason == WalkRefusal::TooManyRecords ? KITRO_E_PACKAGE_TOO_LARGE
                                                          : KITRO_E_PACKAGE_INVALID,
                    detail),
          reason_(reason) {}

    WalkRefusal reason() const { return reason_; }

private:
    WalkRefusal reason_;
};

} // namespace kitro_core
