// The service log: the Poco logger "KitroLog" writing "KitroEscalatedPrivilege.log" in the
// log directory, at the level that the first marker file found there names. Without a log
// directory, or without a marker, nothing is logged. Control characters in every line's text
// are written as escapes (nkfoundation/util/LogEscape.h), so each message stays one line. Lines are
// written by the log's own thread (BackgroundLogChannel.h), so requests never wait for one
// another's.
#pragma once

#include <Poco/Logger.h>

#include <string>

// The level of the first marker found in the directory list (joined by ':'), in the order
// "KitroLog_Fatal" (1) to "KitroLog_Trace" (8); 0 when none is found.
int LogLevelFromMarkers(const std::string& directories);

// Creates the logger. With a directory, the logs of earlier runs (regular files whose name
// holds "KitroEscalatedPrivilege.log") are removed first, so every run starts a new log.
void InitServiceLogger(const std::string& directory);
// The logger "KitroLog" when it exists, else null. The caller shares its ownership, so a
// shut-down on another thread never destroys it under the caller's feet.
Poco::Logger::Ptr GetServiceLogger();
// Writes every line logged so far, then removes the logger from Poco's registry; holders of
// it may go on logging, each line then written at once.
void ShutdownServiceLogger();

// Logs text at debug level when the logger admits it.
void LogServiceDebug(const std::string& text, const char* file, int line);
// Logs "<text> Result: <status>" at debug level.
void LogCommandResult(const std::string& text, int status, const char* file, int line);

// Writes "KitroService: <text>" as one line on standard error, control characters of the text
// (which may name outside paths and values) written as escapes.
void SayOnStandardError(const std::string& text);
