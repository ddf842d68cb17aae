#include "FileOpCommand.h"

#include "PathPolicy.h"
#include "ServiceLogger.h"

#include <nkfoundation/base/Checks.h>
#include <nkfoundation/base/Raise.h>
#include <nkfoundation/data/Scalars.h>
#include <nkfoundation/data/Strings.h>
#include <nkfoundation/impl/NKLiteralCache.h>

using namespace nkfoundation;

namespace {

INKType* Argument(Request* request, const char* key) {
    // The key is a literal of the program, so it is interned once instead of made per request.
    INKType* value = request->Args()->Get(
        impl::NKLiteralCache::Instance().Add(key, std::char_traits<char>::length(key)));
    if (value == nullptr) {
        base::RaiseNullPtr();
    }
    return value;
}

bool HoldsZeroCharacter(const data::INKString* text) {
    if (const char16_t* units = text->DirectChars()) {
        return std::char_traits<char16_t>::find(units, static_cast<std::size_t>(text->Length()),
                                                u'\0') != nullptr;
    }
    for (int32_t i = 0; i < text->Length(); ++i) {
        if (text->CharAt(i) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string PathArgument(Request* request, const char* key) {
    auto* text = base::CastTo<data::INKString>(Argument(request, key));
    if (HoldsZeroCharacter(text)) {
        return std::string();
    }
    return text->UTF8String();
}

bool BooleanArgument(Request* request, const char* key) {
    return base::CastTo<data::INKBool>(Argument(request, key))->BoolValue();
}

void PutResults(Request* request, bool success) {
    request->Result()->Put(data::MakeLiteral("results"), data::GetBool(success));
}

void CPathCommand::Execute(Request* request) const {
    const std::string path = PathArgument(request, "srcPath");
    CheckMoreArguments(request);
    // With allowed roots set and none usable, even the commands that touch nothing refuse.
    const KitroStatus status = policy_.AdmitsNothing() ? kitro_status::kAccessDenied : Run(path);
    PutResults(request, status >= 0);
    LogCommandResult(logLabel_ + std::string(paramLabel_) + path, status, __FILE__, __LINE__);
}
