// The tool's standard streams: kept from being taken over by files the tool opens, and checked
// at the end, so that output that never arrived is not reported as success.
#pragma once

// Puts /dev/null, opened for reading only, on each of the descriptors 0, 1 and 2 that is closed.
// A file the tool opens later can then never become its standard output (console lines would
// land in it), and writes to a stream that was closed still fail as they would have.
void reserveStandardStreams();

// Flushes standard output; false when anything written to it since the start was not written.
bool standardOutputWasWritten();
