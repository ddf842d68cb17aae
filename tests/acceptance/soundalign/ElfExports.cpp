/*
 * Reads a shared library whole into memory and walks its 64-bit ELF headers by byte offset to
 * collect the names in each dynamic symbol section. Every header and symbol record is copied out
 * through a bounds-checked read, so a short or foreign file gives fewer names or none instead of a
 * read past the buffer. ExportedNames takes the raw names from ExportedSymbols, demangles them and
 * strips ABI tags, so tests can compare them with names as written in source.
 */
#include "ElfExports.h"

#include "HostRun.h"

#include <cxxabi.h>
#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>

namespace soundalign_acceptance {
namespace {

template <typename Record>
bool ReadAt(const std::string& image, size_t offset, Record& record) {
    // The check is written as a subtraction after the first test so that offset plus record size
    // cannot overflow size_t; a 100-byte image and a 64-byte record accept offsets 0 to 36.
    if (offset > image.size() || image.size() - offset < sizeof(Record)) {
        return false;
    }
    std::memcpy(&record, image.data() + offset, sizeof(Record));
    return true;
}

std::string Demangled(const std::string& symbol) {
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so it is released with free; any nonzero
    // status, as for plain C names such as InitializeSoundalign, returns the symbol unchanged.
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? std::string(name.get()) : symbol;
}

} // namespace

std::set<std::string> ExportedSymbols(const std::string& libraryPath) {
    const std::string image = ReadFile(libraryPath);
    Elf64_Ehdr header{};
    // A file that is too short, lacks the ELF magic or is 32-bit gives an empty set instead of
    // headers read with the wrong layout.
    if (!ReadAt(image, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64) {
        return {};
    }
    std::set<std::string> names;
    for (size_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr symbols{};
        Elf64_Shdr strings{};
        // A section header lies at e_shoff plus index times e_shentsize; sh_link of a dynamic
        // symbol section is the index of its string table, found the same way.
        if (!ReadAt(image, header.e_shoff + i * header.e_shentsize, symbols) ||
            symbols.sh_type != SHT_DYNSYM ||
            !ReadAt(image, header.e_shoff + symbols.sh_link * header.e_shentsize, strings)) {
            continue;
        }
        for (size_t at = symbols.sh_offset;
             at + sizeof(Elf64_Sym) <= symbols.sh_offset + symbols.sh_size;
             at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol{};
            ReadAt(image, at, symbol);
            const unsigned binding = ELF64_ST_BIND(symbol.st_info);
            const unsigned type = ELF64_ST_TYPE(symbol.st_info);
            if (symbol.st_shndx == SHN_UNDEF || type == STT_SECTION ||
                (binding != STB_GLOBAL && binding != STB_WEAK) ||
                symbol.st_shndx == SHN_ABS) { // version definitions
                continue;
            }
            // st_name is an offset into the linked string table; the check keeps the start inside
            // the image, and the name runs to the next NUL.
            const size_t nameAt = strings.sh_offset + symbol.st_name;
            if (nameAt < image.size()) {
                names.insert(std::string(image.c_str() + nameAt));
            }
        }
    }
    return names;
}

std::set<std::string> ExportedNames(const std::string& libraryPath) {
    // Demangled names such as one ending in "[abi:cxx11]" lose the bracket, and symbols that then
    // read alike become one entry in the set.
    const std::regex abiTag(R"(\[abi:[^\]]*\])");
    std::set<std::string> names;
    for (const std::string& symbol : ExportedSymbols(libraryPath)) {
        names.insert(std::regex_replace(Demangled(symbol), abiTag, ""));
    }
    return names;
}

} // namespace soundalign_acceptance
