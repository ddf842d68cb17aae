/*
 * Implements the printf-like formatter. Run walks the format, writing plain runs with line feeds
 * turned into CR LF. At each '%' it either writes a literal '%' or parses a FormatSpec and
 * converts the next packed argument; next_ is the one piece of shared state and advances by one
 * per conversion. Numbers and pointers are formatted by snprintf from the spec's own text, with
 * its length modifiers swapped for ones that match the argument as passed. Strings, class names
 * and descriptions are written directly, with padding of their own. An argument of the wrong kind
 * raises at its conversion.
 */
#include "nkfoundation/base/Checks.h"
#include "nkfoundation/base/Exceptions.h"
#include "nkfoundation/data/Format.h"
#include "nkfoundation/data/INKStringAppender.h"
#include "nkfoundation/impl/UTF16Builder.h"

#include <cstdio>
#include <cstring>
#include <typeinfo>

namespace nkfoundation::data {

// Exceptions, integers and floating values never count as null pointers.
bool FormatArg::IsNullPointer() const {
    switch (kind_) {
    case Kind::kNull:
        return true;
    case Kind::kObject:
        return object_ == nullptr;
    case Kind::kText8:
    case Kind::kText16:
    case Kind::kPointer:
        return pointer_ == nullptr;
    default:
        return false;
    }
}

const void* FormatArg::Address() const {
    return kind_ == Kind::kObject ? static_cast<const void*>(object_)
                                  : (kind_ == Kind::kNull ? nullptr : pointer_);
}

namespace {

using Kind = FormatArg::Kind;

// The conversion text, from the '%' to the conversion character, holds at most this many.
constexpr std::size_t kMaxSpecText = 14;
// Conversions handed to the C library's formatter write into a buffer of this size.
constexpr std::size_t kNumberBuffer = 256;
// What a null pointer prints as for %s, %S, %p, %n, %& and %@.
constexpr char kNull[] = "(null)";

[[noreturn]] void RaiseInvalidSpec() {
    base::RaiseIllegalArgument("Invalid format spec");
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

struct FormatSpec {
    // Room for 14 characters plus a terminator; zero-filled, so the text is always terminated.
    char text[kMaxSpecText + 1] = {};
    std::size_t length = 0;
    std::size_t modifiersAt = 0; // where the length modifiers start in text
    bool leftJustify = false;
    // -1 means the spec gave no width or precision.
    int64_t width = -1;
    int64_t precision = -1;
    int hCount = 0;
    int lCount = 0;
    char conversion = 'd';

    void Add(char c) {
        // ">=" rather than "==": it states the bound the write below relies on, so the optimiser
        // can see that the index stays inside text.
        if (length >= kMaxSpecText) {
            // A spec over 14 characters, such as "%-1234567890123d", raises instead of being cut
            // short.
            RaiseInvalidSpec();
        }
        text[length++] = c;
    }
};

class Formatter {
public:
    Formatter(INKStringAppender& out, const char* format, FormatArgs args)
        : out_(out), cursor_(format), args_(args) {}

    void Run() {
        // Each pass moves the cursor past a run, a "%%" or a full spec, so the loop reaches the
        // terminator.
        while (*cursor_ != 0) {
            const char* run = cursor_;
            while (*cursor_ != 0 && *cursor_ != '%') {
                ++cursor_;
            }
            AppendPlain(run, static_cast<std::size_t>(cursor_ - run));
            if (*cursor_ == '%') {
                ++cursor_;
                // A lone '%' at the end of the format reaches ParseSpec with the terminator as its
                // conversion and raises.
                if (*cursor_ == '%') {
                    ++cursor_;
                    out_.AppendText("%", 1);
                } else {
                    // Arguments beyond the last conversion are left unused without error.
                    Convert(ParseSpec());
                }
            }
        }
    }

private:
    // Plain text, each line feed written as CR LF.
    void AppendPlain(const char* text, std::size_t length) {
        while (length > 0) {
            // "a\nb" becomes "a", CR LF, "b"; a trailing line feed leaves length 0 and ends the
            // loop.
            const auto* feed = static_cast<const char*>(std::memchr(text, '\n', length));
            const std::size_t run =
                feed != nullptr ? static_cast<std::size_t>(feed - text) : length;
            AppendText(text, run);
            if (feed == nullptr) {
                return;
            }
            out_.AppendText("\r\n", 2);
            text += run + 1;
            length -= run + 1;
        }
    }

    void AppendText(const char* text, std::size_t length) {
        // The appender takes int32 counts, so longer text is reported as out of memory.
        if (length > INT32_MAX) {
            base::RaiseOutOfMemory();
        }
        if (length > 0) {
            out_.AppendText(text, static_cast<int32_t>(length));
        }
    }

    void AppendBlanks(int64_t count) {
        // Blanks go out in chunks of 32; a count of 70 appends 32, 32 and 6.
        static constexpr char kBlanks[] = "                                ";
        constexpr int64_t kChunk = sizeof(kBlanks) - 1;
        for (; count > 0; count -= kChunk) {
            AppendText(kBlanks, static_cast<std::size_t>(count < kChunk ? count : kChunk));
        }
    }

    int64_t ParseNumber(FormatSpec& spec) {
        int64_t value = 0;
        while (IsDigit(*cursor_)) {
            spec.Add(*cursor_);
            value = value * 10 + (*cursor_ - '0'); // at most 13 digits fit the spec text
            ++cursor_;
        }
        return value;
    }

    FormatSpec ParseSpec() {
        FormatSpec spec;
        spec.Add('%');
        // Flags may repeat in any order. Only '-' is recorded; the others stay in the text for
        // snprintf.
        while (*cursor_ == '-' || *cursor_ == ' ' || *cursor_ == '#' || *cursor_ == '+') {
            spec.leftJustify = spec.leftJustify || *cursor_ == '-';
            spec.Add(*cursor_++);
        }
        // '*' raises before any argument is taken.
        if (*cursor_ == '*') {
            base::RaiseIllegalArgument("'*' not supported as field width");
        }
        if (IsDigit(*cursor_)) {
            spec.width = ParseNumber(spec);
        }
        // With no digits after '.', ParseNumber returns 0, so "%.s" has precision 0.
        if (*cursor_ == '.') {
            spec.Add(*cursor_++);
            if (*cursor_ == '*') {
                base::RaiseIllegalArgument("'*' not supported as field precision");
            }
            spec.precision = ParseNumber(spec);
        }
        // Marks where "h" and "l" begin, so AppendByCLibrary can replace them with its own
        // modifiers.
        spec.modifiersAt = spec.length;
        // Any count is accepted; "%lllld" has lCount 4 and is treated as 64-bit.
        while (*cursor_ == 'h' || *cursor_ == 'l') {
            (*cursor_ == 'h' ? spec.hCount : spec.lCount) += 1;
            spec.Add(*cursor_++);
        }
        const char c = *cursor_;
        // The c == 0 test is needed because strchr finds the terminator of its own string when
        // searching for 0.
        if (c == 0 || std::strchr("&@SnpsCXcdiouxEGefg", c) == nullptr) {
            RaiseInvalidSpec();
        }
        spec.Add(c);
        spec.conversion = c;
        ++cursor_;
        return spec;
    }

    const FormatArg& NextArg() {
        // More conversions than arguments raises.
        if (next_ >= args_.count) {
            RaiseInvalidSpec();
        }
        return args_.items[next_++];
    }

    void Convert(const FormatSpec& spec) {
        const FormatArg& arg = NextArg();
        switch (spec.conversion) {
        case '&':
            return AppendClassName(arg);
        case '@':
            return AppendDescription(arg);
        case 'C':
            // %C writes the low 16 bits as one UTF-16 unit and %c the low 8 bits (0x141 gives
            // 0x41); neither applies width.
            return AppendUnit(static_cast<char16_t>(IntegerOf(spec, arg) & 0xFFFF));
        case 'c':
            return AppendUnit(static_cast<char16_t>(IntegerOf(spec, arg) & 0xFF));
        case 's':
            return AppendText8(spec, arg);
        case 'S':
            return AppendText16(spec, arg);
        case 'n':
            // Reports nothing and never writes through its argument.
            RequirePointer(arg);
            // A null argument to %n prints "(null)"; any other pointer prints nothing.
            if (arg.IsNullPointer()) {
                AppendText(kNull, sizeof(kNull) - 1);
            }
            return;
        case 'p':
            RequirePointer(arg);
            if (arg.IsNullPointer()) {
                return AppendText(kNull, sizeof(kNull) - 1);
            }
            return AppendByCLibrary(spec, "", arg.Address());
        case 'E':
        case 'G':
        case 'e':
        case 'f':
        case 'g':
            // Only float or double arguments are accepted here; an integer raises.
            if (arg.kind() != Kind::kFloating) {
                RaiseInvalidSpec();
            }
            return AppendByCLibrary(spec, "", arg.floating());
        default:
            // Reached only by d, i, o, u, x and X, the remaining letters ParseSpec lets through.
            return AppendInteger(spec, arg);
        }
    }

    // Accepts null, objects and both exception kinds; typeid through a reference gives the dynamic
    // type, and a null object prints "(null)".
    void AppendClassName(const FormatArg& arg) {
        const std::type_info* type = nullptr;
        switch (arg.kind()) {
        case Kind::kNull:
            break;
        case Kind::kObject:
            if (const INKType* object = arg.object()) {
                type = &typeid(*object);
            }
            break;
        case Kind::kLibraryException: {
            const base::INKException& exception = *arg.libraryException();
            type = &typeid(exception);
            break;
        }
        case Kind::kStandardException: {
            const std::exception& exception = *arg.standardException();
            type = &typeid(exception);
            break;
        }
        default:
            RaiseInvalidSpec();
        }
        const char* name = type != nullptr ? ClassNameText(*type) : kNull;
        AppendText(name, std::strlen(name));
    }

    void AppendDescription(const FormatArg& arg) {
        // Only objects or nullptr are accepted; exceptions raise even though %& takes them.
        if (arg.kind() != Kind::kNull && arg.kind() != Kind::kObject) {
            RaiseInvalidSpec();
        }
        if (arg.IsNullPointer()) {
            AppendText(kNull, sizeof(kNull) - 1);
        } else {
            arg.object()->Describe(out_);
        }
    }

    void AppendUnit(char16_t unit) { out_.AppendChars(&unit, 1); }

    static void RequirePointer(const FormatArg& arg) {
        switch (arg.kind()) {
        case Kind::kNull:
        case Kind::kObject:
        case Kind::kText8:
        case Kind::kText16:
        case Kind::kPointer:
            return;
        default:
            RaiseInvalidSpec();
        }
    }

    // Whether the conversion takes a 64-bit argument ("ll"); "l" alone still means 32 bits.
    static bool Is64Bit(const FormatSpec& spec) { return spec.lCount >= 2; }

    static uint64_t IntegerOf(const FormatSpec& spec, const FormatArg& arg) {
        // Without "ll", an integer wider than 4 bytes raises whatever its value; an int64_t of 5
        // under %d raises.
        if (arg.kind() != Kind::kInteger || (!Is64Bit(spec) && arg.integerSize() > 4)) {
            RaiseInvalidSpec();
        }
        return arg.integer();
    }

    void AppendInteger(const FormatSpec& spec, const FormatArg& arg) {
        const uint64_t value = IntegerOf(spec, arg);
        if (Is64Bit(spec)) {
            // The stored value was converted to 64 bits, so a negative signed value comes back
            // unchanged as long long.
            AppendByCLibrary(spec, "ll", static_cast<long long>(value));
        } else {
            const char* modifiers = spec.hCount >= 2 ? "hh" : spec.hCount == 1 ? "h" : "";
            // The value is cut to 32 bits. An int8_t of -1 arrives as int -1 and prints 4294967295
            // under %u, or 255 under %hhu.
            AppendByCLibrary(spec, modifiers, static_cast<int>(static_cast<uint32_t>(value)));
        }
    }

    // The C library formats one argument with the spec's flags, width and precision and the
    // modifiers that match the argument as passed.
    template <class T>
    void AppendByCLibrary(const FormatSpec& spec, const char* modifiers, T value) {
        // The spec text before the modifiers is at most 13 characters; adding 2 modifier
        // characters, the conversion and a terminator makes at most 17, which fits in 18.
        char format[kMaxSpecText + 4];
        std::memcpy(format, spec.text, spec.modifiersAt);
        const std::size_t modifierLength = std::strlen(modifiers);
        std::memcpy(format + spec.modifiersAt, modifiers, modifierLength);
        format[spec.modifiersAt + modifierLength] = spec.conversion;
        format[spec.modifiersAt + modifierLength + 1] = 0;
        char buffer[kNumberBuffer];
        // Output longer than 255 characters is cut to what the buffer holds, so "%300d" appends
        // 255 characters; a zero or negative result appends nothing.
        const int written = std::snprintf(buffer, sizeof buffer, format, value);
        if (written > 0) {
            const auto length = static_cast<std::size_t>(written);
            AppendText(buffer, length < sizeof buffer ? length : sizeof buffer - 1);
        }
    }

    // The width pads with blanks before the text, or after it when left-justified.
    template <class Append>
    void Padded(const FormatSpec& spec, int64_t length, Append append) {
        // A width of 6 with "abc" gives 3 blanks, placed after the text when '-' was given.
        const int64_t padding = spec.width > length ? spec.width - length : 0;
        if (!spec.leftJustify) {
            AppendBlanks(padding);
        }
        append();
        if (spec.leftJustify) {
            AppendBlanks(padding);
        }
    }

    void AppendText8(const FormatSpec& spec, const FormatArg& arg) {
        if (arg.kind() != Kind::kText8 && arg.kind() != Kind::kNull) {
            RaiseInvalidSpec();
        }
        // A null pointer prints "(null)", still subject to width and precision, so "%.3s" prints
        // "(nu".
        const auto* text = arg.IsNullPointer() ? kNull : static_cast<const char*>(arg.pointer());
        // strnlen stops at the precision, so the text need not be terminated within that many
        // bytes.
        const std::size_t length = spec.precision >= 0
                                       ? strnlen(text, static_cast<std::size_t>(spec.precision))
                                       : std::strlen(text);
        Padded(spec, static_cast<int64_t>(length), [&] { AppendText(text, length); });
    }

    void AppendText16(const FormatSpec& spec, const FormatArg& arg) {
        if (arg.kind() != Kind::kText16 && arg.kind() != Kind::kNull) {
            RaiseInvalidSpec();
        }
        if (arg.IsNullPointer()) {
            // A null %S goes through the 8-bit path, so "(null)" gets the same width and
            // precision.
            return AppendText8(spec, FormatArg(nullptr));
        }
        const auto* text = static_cast<const char16_t*>(arg.pointer());
        // Precision counts UTF-16 units, not characters.
        const int64_t limit = spec.precision >= 0 ? spec.precision : INT64_MAX;
        int64_t length = 0;
        while (length < limit && text[length] != 0) {
            ++length;
        }
        // The appender takes an int32 count.
        if (length > INT32_MAX) {
            base::RaiseOutOfMemory();
        }
        Padded(spec, length, [&] { out_.AppendChars(text, static_cast<int32_t>(length)); });
    }

    INKStringAppender& out_;
    const char* cursor_;
    FormatArgs args_;
    std::size_t next_ = 0;
};

} // namespace

// Text appended before a raise stays in the appender.
void AppendFormatV(INKStringAppender& appender, const char* format, FormatArgs args) {
    base::CheckNotNull(format);
    Formatter(appender, format, args).Run();
}

Ref<UTF16String> CreateFormattedStringV(const char* format, FormatArgs args) {
    // The text is gathered in a builder, and the string is taken from it only after formatting
    // succeeds.
    impl::UTF16BuilderT<255> builder;
    AppendFormatV(builder, format, args);
    return builder.TakeString();
}

} // namespace nkfoundation::data
