// The library's path functions, in their form for "/" as the only separator: the file name at
// the end of a path, and a folder joined with a path inside it. Strings answered are
// autoreleased.
#pragma once

namespace nkfoundation::data {
class INKString;
}

namespace nkfoundation::system {

// The part after the last separator that is followed by something, without one trailing
// separator: "/usr/bin/tool" gives "tool", "/a/b/" gives "b", "/" the empty string. A null
// path raises NKNullPtr.
data::INKString* PathFileName(const data::INKString* path);

// relative inside directory: joined by one separator; an absolute relative stands for itself,
// an empty directory leaves relative as it is, an empty relative leaves the directory. Either
// argument null raises NKNullPtr; a joined path of PATH_MAX bytes or more raises NKException
// "PathCombine('%@, %@') failed" with the two arguments.
data::INKString* PathCombine(const data::INKString* directory, const data::INKString* relative);

} // namespace nkfoundation::system
