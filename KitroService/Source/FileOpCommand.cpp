#include "FileOpCommand.h"

#include "PathPolicy.h"
#include "ServiceLogger.h"

#include <nkfoundation/base/Checks.h>
#include <nkfoundation/base/Raise.h>
#include <nkfoundation/data/Scalars.h>
#include <nkfoundation/data/Strings.h>
#include <nkfoundation/impl/NKLiteralCache.h>
#include <nkfoundation/util/INKEncoding.h>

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

// The text as UTF-8, encoded straight into the answer: measured, then written.
std::string Utf8Text(const data::INKString* text) {
    const int32_t length = text->Length();
    std::size_t bytes = 0;
    text->Encode(0, length, util::UTF8Encoding(), 0, nullptr, 0, &bytes);
    std::string utf8(bytes, '\0');
    text->Encode(0, length, util::UTF8Encoding(), 0, reinterpret_cast<uint8_t*>(utf8.data()),
                 utf8.size(), &bytes);
    return utf8;
}

} // namespace

std::string PathArgument(Request* request, const char* key) {
    std::string path = Utf8Text(base::CastTo<data::INKString>(Argument(request, key)));
    if (path.find('\0') != std::string::npos) {
        return std::string();
    }
    return path;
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
