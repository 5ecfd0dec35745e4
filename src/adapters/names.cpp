/*
 * Turns a long adapter description into a short label and tells equal labels apart by number. The
 * text is decoded to UTF-32, marks become spaces, and the words left after dropping the
 * uninformative ones are joined, cut and encoded again. The split words are views into the cleaned
 * text, so that text must not change until they are joined. Numbering is a separate pass over the
 * finished labels of the whole list; its suffix is added after the cut, so a numbered label can
 * exceed the limit.
 */
#include "adapters/names.hpp"

#include <array>
#include <cstddef>

#include "common/text.hpp"

namespace ondrivel {

namespace {

// Maker names, trademark words and filler that say nothing about which adapter it is.
constexpr std::array<std::string_view, 11> DROPPED_WORDS = {
    "amd", "ati", "gpu", "intel", "nvidia", "radeon", "laptop", "mobile", "geforce", "qualcomm", "graphics",
};

// Compares whole words, folding only ASCII capitals of the input, so the entries of DROPPED_WORDS
// must be lower case. "GeForce" matches, "GPUs" does not.
bool is_dropped_word(std::u32string_view word) {
    for (const std::string_view dropped : DROPPED_WORDS) {
        if (dropped.size() != word.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < word.size() && same; ++i) {
            const char32_t c = word[i];
            const char32_t lower = (c >= U'A' && c <= U'Z') ? c - U'A' + U'a' : c;
            same = lower == static_cast<unsigned char>(dropped[i]);
        }
        if (same) return true;
    }
    return false;
}

// Every non-overlapping occurrence of an ASCII mark, left to right, becomes one space.
std::u32string replace_mark(const std::u32string& text, std::u32string_view mark) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Near the end compare sees only the units that are left, so a partial mark does not match
        // and is copied.
        if (text.compare(pos, mark.size(), mark) == 0) {
            out.push_back(U' ');
            pos += mark.size();
        } else {
            out.push_back(text[pos++]);
        }
    }
    return out;
}

std::vector<std::u32string_view> split_words(std::u32string_view text) {
    std::vector<std::u32string_view> words;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && is_white_space(text[pos])) ++pos;
        const std::size_t begin = pos;
        while (pos < text.size() && !is_white_space(text[pos])) ++pos;
        // Trailing white space leaves pos equal to begin, and no empty word is stored.
        if (pos > begin) words.push_back(text.substr(begin, pos - begin));
    }
    return words;
}

}  // namespace

std::string make_short_name(std::string_view full_name) {
    // Work on scalar values so that the cut counts characters; ill-formed UTF-8 arrives
    // here as U+FFFD and leaves as well-formed UTF-8.
    std::u32string cleaned;
    // A scalar value takes at least one byte, so the byte count is enough room.
    cleaned.reserve(full_name.size());
    for (std::size_t pos = 0; pos < full_name.size();) cleaned.push_back(decode_utf8(full_name, pos));

    // Must precede the split: "Intel(R)" as one word would not match "intel". A space instead of
    // nothing keeps neighbours apart.
    for (const std::u32string_view mark : {U"(R)", U"(r)", U"(TM)", U"(tm)"}) cleaned = replace_mark(cleaned, mark);
    for (char32_t& c : cleaned) {
        if (c == 0x2122 || c == 0x00AE) c = U' ';
    }

    const std::vector<std::u32string_view> words = split_words(cleaned);
    std::u32string joined;
    for (const std::u32string_view word : words) {
        if (is_dropped_word(word)) continue;
        if (!joined.empty()) joined.push_back(U' ');
        joined.append(word);
    }
    // When every word was dropped the first one returns, so "NVIDIA GeForce" gives "NVIDIA"; text
    // without words gives "GPU".
    if (joined.empty()) joined = words.empty() ? std::u32string(U"GPU") : std::u32string(words.front());

    // "RTX 4070 Ti SUPER" is cut to "RTX 4070 Ti SU"; a cut right after a word can leave a space
    // at the end.
    if (joined.size() > SHORT_NAME_MAX_CHARS) joined.resize(SHORT_NAME_MAX_CHARS);
    // Only U+0020 is trimmed here; the text starts with a word, so something always remains.
    while (!joined.empty() && joined.back() == U' ') joined.pop_back();

    std::string out;
    out.reserve(joined.size());
    for (const char32_t c : joined) append_utf8(out, c);
    return out;
}

std::vector<std::string> number_duplicate_names(std::span<const std::string> short_names) {
    std::vector<std::string> numbered;
    numbered.reserve(short_names.size());
    // Order and length match the input, which lets the caller assign results by index: "A", "A",
    // "B", "A" gives "A", "A #2", "B", "A #3".
    for (std::size_t i = 0; i < short_names.size(); ++i) {
        std::size_t earlier = 0;
        for (std::size_t j = 0; j < i; ++j) {
            if (short_names[j] == short_names[i]) ++earlier;
        }
        numbered.push_back(earlier == 0 ? short_names[i] : short_names[i] + " #" + std::to_string(earlier + 1));
    }
    return numbered;
}

}  // namespace ondrivel
