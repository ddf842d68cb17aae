// The record of copies in progress: each copy is built under a private temporary name beside
// its destination, and an old destination it replaces may be moved aside under a private name
// of its own; each such name is written down here before it is used, so that the leftovers of a
// service that was killed mid-copy, or that could not remove an old destination, are dealt with
// when it starts again.
//
// Records. The journal is a folder (made 0700) holding one regular file per record; the file's
// name is the private name it records, and the names on both sides are chosen by Begin and
// BeginAside, never by a client. There are two kinds, told apart by the record's name:
//
//   temporary   name: ".kitro-copy-" and 16 lower-case hexadecimal digits, for example
//               ".kitro-copy-0123456789abcdef".
//               content: the absolute path of the temporary entry, exactly, with no line end:
//               the resolved folder it lies in (no link, and no empty, "." or ".." name on
//               the way), "/", and the record's own name. Example:
//               "/srv/data/.kitro-copy-0123456789abcdef".
//               The entry is a copy being built, or, once the copy was swapped into place, the
//               old destination waiting to be removed. At start it is removed, whatever it is.
//
//   moved-aside name: ".kitro-aside-" and 16 lower-case hexadecimal digits.
//               content: two lines joined by one line feed, with no line end after the second:
//               the absolute path of the moved-aside entry, written as for a temporary record
//               (its last name is the record's own name), then the plain name (no "/", not "."
//               or "..") that the old destination had in the same folder. Example:
//               "/srv/data/.kitro-aside-00000000000000ff\nreport".
//               At start the entry goes back to that name when the name is free (the copy
//               never took its place), and is removed when the name is taken (the copy did);
//               when neither can be told, it stays where it is.
//
// A record whose name is of neither kind, or whose content does not match its kind, is dropped
// without touching anything. Folders on the recorded path are walked again from "/" without
// following a link, and only an entry with the record's own name is acted on. Record files are
// at most kMostRecordBytes long; a longer content is not a record.
#pragma once

#include <cstddef>
#include <string>

namespace copy_journal {

constexpr std::size_t kMostRecordBytes = 8192;

enum class RecordKind { kTemporary, kMovedAside };

// One record, as ParseRecord reads it.
struct Record {
    RecordKind kind = RecordKind::kTemporary;
    // The resolved folder of the recorded entry, without a final "/" ("" for "/").
    std::string folder;
    // The recorded entry's private name (the record's own name).
    std::string name;
    // For a moved-aside record, the old destination's name in the same folder.
    std::string destinationName;
};

// Reads the record stored under recordName with the content text; false when it is not a record
// as described above.
bool ParseRecord(const std::string& recordName, const std::string& text, Record& record);

// Uses folder (made 0700 when missing) for the records from now on, after dealing with every
// entry that an earlier run left behind. Called once at start, before requests are served;
// without it copies still work but are not recorded.
void Open(const std::string& folder);

// A new temporary name for an entry of the resolved folder, recorded before it is used.
std::string Begin(const std::string& folder);
// A new private name under which the entry destinationName of the resolved folder is moved
// aside, recorded before it is used.
std::string BeginAside(const std::string& folder, const std::string& destinationName);
// Forgets a private name once its entry is in place or removed.
void End(const std::string& privateName);

} // namespace copy_journal
