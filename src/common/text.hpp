#pragma once
// Text is UTF-8 inside the program and UTF-16 at the port to the operating system.
#include <cstddef>
#include <string>
#include <string_view>

namespace ondrivel {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string to_utf8(std::u16string_view text);
// UTF-8 to UTF-16; each ill-formed UTF-8 sequence becomes U+FFFD.
[[nodiscard]] std::u16string to_utf16(std::string_view text);

// The Unicode White_Space property: U+0009-U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
[[nodiscard]] bool is_white_space(char32_t c);

// Decodes one scalar value of well-formed UTF-8 at `pos` and advances `pos`;
// ill-formed input yields U+FFFD and advances by the maximal ill-formed subpart.
[[nodiscard]] char32_t decode_utf8(std::string_view text, std::size_t& pos);
// Appends `c` as UTF-8; a value beyond U+10FFFF is appended as U+FFFD.
void append_utf8(std::string& out, char32_t c);

// Leading and trailing White_Space removed (UTF-8 in, a view into the input out).
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

// Number of Unicode scalar values in UTF-8 text.
[[nodiscard]] std::size_t count_scalars(std::string_view text);

// ASCII A-Z to a-z, every other byte unchanged.
[[nodiscard]] char ascii_lower(char c);

}  // namespace ondrivel
