/* The C interface between the script host and the sound-alignment script-interface library: the
 * tagged argument and result record, the request functions and the host entry points.
 *
 * The library comes in two forms. The three-library form (libSoundalignQuilloInterface with
 * libsoundalign and libpostkit) uses records whose type and filler are the platform's `long` and
 * also exports the host entry points; reply texts are released with QLFreeMem. The single-library
 * form (libsoundalign_quillo_interface, built with SOUNDALIGN_SINGLE_LIBRARY) uses 32-bit type
 * and filler fields, exports only the six request functions, and allocates reply texts with
 * malloc: the host releases them with free(). */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Type code of a string value, the only type the library accepts or returns. */
#define QL_TYPE_STRING 4

/* Return codes of the request functions. */
#define QL_SUCCESS 0
#define QL_BAD_ARGUMENTS 20    /* wrong argument count, a value that is not a string, a null */
#define QL_NOT_AVAILABLE (-33) /* no engine, the engine refused, or it could not be created */

/* The 8-byte value of a record. */
typedef union TaggedValue_u {
    char* string;    /* type QL_TYPE_STRING: NUL-terminated UTF-8 text */
    int64_t integer; /* any other type; never accepted by the library */
} TaggedValue_u;

/* Record of the three-library form: type and filler are the platform's long. */
typedef struct TaggedDataLong_s {
    TaggedValue_u value;
    long type;
    long filler;
} TaggedDataLong_s;

/* Record of the single-library form, whose platform long is 32 bits wide: 16 bytes. */
typedef struct TaggedDataInt32_s {
    TaggedValue_u value;
    int32_t type;
    int32_t filler;
} TaggedDataInt32_s;

#ifdef SOUNDALIGN_SINGLE_LIBRARY
typedef int32_t QLLong;
typedef TaggedDataInt32_s TaggedData_s;
#else
typedef long QLLong;
typedef TaggedDataLong_s TaggedData_s;
#endif

/* Every request function takes the argument array, its length and the result record. Only the
 * three poll functions write the result: its type becomes QL_TYPE_STRING and its value a new
 * reply text owned by the caller. A null result record, or for the functions that examine their
 * arguments a null argument array or a null string, gives QL_BAD_ARGUMENTS; on an error the
 * result record is left untouched. */

/* 1 argument: the log path. Creates the engine and its log, and sends standard output and
 * standard error to the file named by the log path followed by "_console". */
QLLong InitializeSoundalign(TaggedData_s* arguments, QLLong count, TaggedData_s* result);

/* 1 argument: a media file path. Starts a media-information request. */
QLLong GetMediaInfo(TaggedData_s* arguments, QLLong count, TaggedData_s* result);

/* 1 argument: a media file path. Reply: the state of that request, and its result once. */
QLLong PollForGetMediaInfoResult(TaggedData_s* arguments, QLLong count, TaggedData_s* result);

/* 2 arguments: JSON arrays of native and of studio clip paths. Starts a synchronisation. */
QLLong SynchronizeVideosAsync(TaggedData_s* arguments, QLLong count, TaggedData_s* result);

/* Arguments not examined. Reply: the progress counts of the latest synchronisation. */
QLLong PollForSynchronizeVideosProgress(TaggedData_s* arguments, QLLong count,
                                        TaggedData_s* result);

/* Arguments not examined. Reply: the latest synchronisation's result, once. */
QLLong PollForSynchronizeVideosResult(TaggedData_s* arguments, QLLong count, TaggedData_s* result);

#ifndef SOUNDALIGN_SINGLE_LIBRARY
/* Host entry points of the three-library form. */

/* The comma-separated names of the request functions; a static text, never released. */
const char* QLInitialize(void);

/* Nothing to do at the end of the host's use of the library. */
void QLTerminate(void);

/* The version of this interface: 5. */
long QLGetVersion(void);

/* Releases a reply text written by a poll function; null is ignored. */
void QLFreeMem(void* text);
#endif

#ifdef __cplusplus
}
#endif
