/*
 * Turns a JSON reply into a NUL-terminated text that is owned by the host's result record. The
 * allocator depends on the build form, so the text must be released with free() in the single
 * library and with ReleaseReplyText otherwise.
 */
#include "ReplyText.h"

#include <QJsonDocument>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

char* AllocateText(size_t size) {
#ifdef SOUNDALIGN_SINGLE_LIBRARY
    void* text = std::malloc(size);
    if (text == nullptr) {
        throw std::bad_alloc();
    }
    return static_cast<char*>(text);
#else
    return new char[size];
#endif
}

} // namespace

void WriteReply(TaggedData_s* result, const QJsonObject& reply) {
    const QByteArray json = QJsonDocument(reply).toJson();
    // The +1 also copies the NUL that QByteArray keeps after its data.
    char* text = AllocateText(static_cast<size_t>(json.size()) + 1);
    std::memcpy(text, json.constData(), static_cast<size_t>(json.size()) + 1);
    result->type = QL_TYPE_STRING;
    result->value.string = text;
}

#ifndef SOUNDALIGN_SINGLE_LIBRARY
void ReleaseReplyText(void* text) {
    delete[] static_cast<char*>(text);
}
#endif
