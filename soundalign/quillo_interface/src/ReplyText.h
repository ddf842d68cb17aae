// Reply texts handed to the script host in a result record, and their release.
#pragma once

#include "quillo_interface/QuilloAbi.h"

#include <QJsonObject>

// Writes `reply` in Qt's indented JSON form as a new text into `result` (type 4). The three-library
// form allocates it as an array, released by QLFreeMem; the single library with malloc, released
// by the host with free().
void WriteReply(TaggedData_s* result, const QJsonObject& reply);

#ifndef SOUNDALIGN_SINGLE_LIBRARY
// Releases a text written by WriteReply (QLFreeMem); null is ignored.
void ReleaseReplyText(void* text);
#endif
