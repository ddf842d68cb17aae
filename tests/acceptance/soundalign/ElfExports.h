// Test support: the names a 64-bit ELF shared library exports (its defined dynamic symbols).
#pragma once

#include <set>
#include <string>

namespace soundalign_acceptance {

// Defined global and weak symbols of the library's dynamic symbol table, without version
// definitions; empty when the file is not a readable 64-bit ELF file.
std::set<std::string> ExportedSymbols(const std::string& libraryPath);

// The exported symbols as source names: C++ names demangled, ABI tags ("[abi:cxx11]") left out.
std::set<std::string> ExportedNames(const std::string& libraryPath);

} // namespace soundalign_acceptance
