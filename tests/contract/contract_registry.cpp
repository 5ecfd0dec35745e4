// Registry: what RegGetValueW answers for each kind of stored value, and the program's
// settings functions over it.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "app/settings.hpp"
#include "common/text.hpp"
#include "contract/contract.hpp"

namespace ondrivel::contract {
namespace {

constexpr std::byte UNTOUCHED{0xAB};

bool all_untouched(std::span<const std::byte> buffer) {
    return std::all_of(buffer.begin(), buffer.end(), [](std::byte b) { return b == UNTOUCHED; });
}

std::int32_t store(const Platform& p, std::u16string_view name, std::uint32_t type, std::span<const std::byte> data) {
    return p.registry.set_key_value(SCRATCH_KEY, name, type, data);
}

std::vector<std::byte> dword_bytes(std::uint32_t value) {
    std::vector<std::byte> data(4);
    std::memcpy(data.data(), &value, 4);
    return data;
}

std::vector<std::byte> text_bytes(std::u16string_view text, bool terminated) {
    std::vector<std::byte> data((text.size() + (terminated ? 1 : 0)) * 2, std::byte{0});
    std::memcpy(data.data(), text.data(), text.size() * 2);
    return data;
}

// A DWORD reads back with its size; asked for as a text it is refused with the outputs as they were.
void check_registry_dword(const Platform& p, Environment&, Check& c) {
    c.expect(store(p, u"Dword", REG_DWORD_TYPE, dword_bytes(7)) == 0, "set failed");
    std::uint32_t value = 0;
    std::uint32_t size = 4;
    const std::int32_t status =
        p.registry.get_value(SCRATCH_KEY, u"Dword", RRF_RT_REG_DWORD_FLAG, std::as_writable_bytes(std::span(&value, 1)), size);
    c.expect(status == 0, "get returned " + num(status));
    c.expect(value == 7 && size == 4, "read back " + num(value) + " of " + num(size) + " bytes");
    std::array<std::byte, 16> buffer;
    buffer.fill(UNTOUCHED);
    std::uint32_t text_size = 16;
    const std::int32_t refused = p.registry.get_value(SCRATCH_KEY, u"Dword", RRF_RT_REG_SZ_FLAG, buffer, text_size);
    c.expect(refused == ERROR_UNSUPPORTED_TYPE_CODE, "type restriction returned " + num(refused));
    c.expect(text_size == 16 && all_untouched(buffer), "a refused read changed the outputs");
}

// A REG_DWORD whose data is not 4 bytes, read as a DWORD. The documentation does not settle
// the answer: ERROR_DATATYPE_MISMATCH with nothing written (the sim), or success with the
// size saying how many bytes came (Wine). The program checks the size either way.
void check_registry_dword_size(const Platform& p, Environment&, Check& c) {
    for (const std::size_t bytes : {std::size_t{2}, std::size_t{8}}) {
        const std::string what = num(static_cast<long long>(bytes)) + "-byte DWORD";
        const std::vector<std::byte> data(bytes, std::byte{1});
        c.expect(store(p, u"OddDword", REG_DWORD_TYPE, data) == 0, "set failed");
        std::array<std::byte, 8> buffer;
        buffer.fill(UNTOUCHED);
        std::uint32_t size = 8;
        const std::int32_t status = p.registry.get_value(SCRATCH_KEY, u"OddDword", RRF_RT_REG_DWORD_FLAG, buffer, size);
        c.info(what + " returned " + num(status));
        if (status == 0) {
            c.expect(size == bytes, what + " read with size " + num(size));
        } else {
            c.expect(status == ERROR_DATATYPE_MISMATCH_CODE, what + " returned " + num(status));
            c.expect(all_untouched(buffer) && size == 8, what + " refused, yet the outputs changed");
        }
    }
    (void)p.registry.delete_key_value(SCRATCH_KEY, u"OddDword");
}

// A terminated text reads back whole with its size; a short buffer gets ERROR_MORE_DATA
// with the size needed and nothing written; no buffer at all asks only the size.
void check_registry_string(const Platform& p, Environment&, Check& c) {
    const std::u16string quoted = u"\"C:\\Tools\\m.exe\"";  // 16 units, 34 bytes with the NUL
    c.expect(store(p, u"Text", REG_SZ_TYPE, text_bytes(quoted, true)) == 0, "set failed");
    std::array<char16_t, 1024> text{};
    std::uint32_t size = sizeof(text);
    const std::int32_t status =
        p.registry.get_value(SCRATCH_KEY, u"Text", RRF_RT_REG_SZ_FLAG, std::as_writable_bytes(std::span(text)), size);
    c.expect(status == 0, "get returned " + num(status));
    c.expect(size == 34, "data size " + num(size));
    c.expect(std::u16string_view(text.data()) == quoted, "read back " + to_utf8(text.data()));

    std::array<std::byte, 8> small;
    small.fill(UNTOUCHED);
    std::uint32_t small_size = 8;
    const std::int32_t more = p.registry.get_value(SCRATCH_KEY, u"Text", RRF_RT_REG_SZ_FLAG, small, small_size);
    c.expect(more == ERROR_MORE_DATA_CODE, "short buffer returned " + num(more));
    c.expect(all_untouched(small), "a failed read changed the buffer");

    std::uint32_t asked = 0;
    const std::int32_t sizing = p.registry.get_value(SCRATCH_KEY, u"Text", RRF_RT_REG_SZ_FLAG, {}, asked);
    c.expect(sizing == 0 && asked == 34, "no buffer returned " + num(sizing) + " and " + num(asked) + " bytes");
}

// ERROR_MORE_DATA is a failure, and the one that changes an output: the buffer stays as it
// was (the win32 backend reads into a copy), but the size becomes the size needed, as
// RegGetValueW reports it.
void check_registry_more_data_size(const Platform& p, Environment&, Check& c) {
    c.expect(store(p, u"Text", REG_SZ_TYPE, text_bytes(u"\"C:\\Tools\\m.exe\"", true)) == 0, "set failed");
    std::array<std::byte, 8> small;
    std::uint32_t small_size = 8;
    const std::int32_t more = p.registry.get_value(SCRATCH_KEY, u"Text", RRF_RT_REG_SZ_FLAG, small, small_size);
    c.expect(more == ERROR_MORE_DATA_CODE, "short buffer returned " + num(more));
    // The text with its NUL: 16 units and one.
    c.expect(small_size == 34, "a short buffer's size became " + num(small_size) + ", not the size needed");
}

// A text stored without its NUL comes back terminated, so a buffer of the stored size is too short.
void check_registry_unterminated_string(const Platform& p, Environment&, Check& c) {
    c.expect(store(p, u"Bare", REG_SZ_TYPE, text_bytes(u"ab", false)) == 0, "set failed");
    std::array<char16_t, 8> text;
    text.fill(u'#');
    std::uint32_t size = sizeof(text);
    const std::int32_t status =
        p.registry.get_value(SCRATCH_KEY, u"Bare", RRF_RT_REG_SZ_FLAG, std::as_writable_bytes(std::span(text)), size);
    c.expect(status == 0, "get returned " + num(status));
    c.expect(text[0] == u'a' && text[1] == u'b' && text[2] == u'\0', "the text did not come back terminated");
    c.expect(size == 6, "data size " + num(size) + ", expected the text with its NUL");

    std::array<std::byte, 4> exact;
    exact.fill(UNTOUCHED);
    std::uint32_t exact_size = 4;
    const std::int32_t more = p.registry.get_value(SCRATCH_KEY, u"Bare", RRF_RT_REG_SZ_FLAG, exact, exact_size);
    c.expect(more == ERROR_MORE_DATA_CODE, "a buffer without room for the NUL returned " + num(more));
    c.expect(all_untouched(exact), "a buffer without room for the NUL was written");
    (void)p.registry.delete_key_value(SCRATCH_KEY, u"Bare");
}

// RegGetValueW's rules, value by value: the type restriction, the DWORD size under
// RRF_RT_DWORD, ERROR_MORE_DATA with the size needed, and a text that comes back terminated
// (its NUL counted in the size) whether or not it was stored with one. A failure writes
// nothing into the buffer; only ERROR_MORE_DATA changes the size. Two answers are left open
// by the documentation: a REG_DWORD of another size than 4 read as one (registry_dword_size),
// and a text of an odd byte count, which either comes back rounded up to whole units and
// terminated (the sim by default) or as stored (Wine).
void check_registry_get_value_rules(const Platform& p, Environment&, Check& c) {
    const auto bytes = [](std::initializer_list<int> values) {
        std::vector<std::byte> out;
        for (const int v : values) out.push_back(static_cast<std::byte>(v));
        return out;
    };
    struct Answer {
        std::int32_t status;
        std::uint32_t size_after;
        std::vector<std::byte> written;  // the buffer's start after a success
    };
    struct Row {
        const char* what;
        std::uint32_t type;           // stored type
        std::vector<std::byte> data;  // stored bytes
        std::uint32_t restriction;
        std::uint32_t buffer_size;
        std::int32_t status;
        std::uint32_t size_after;
        std::vector<std::byte> written;
        std::optional<Answer> also = std::nullopt;  // the other answer the documentation allows
    };
    const Row rows[] = {
        {"dword", REG_DWORD_TYPE, bytes({2, 0, 0, 0}), RRF_RT_REG_DWORD_FLAG, 4, 0, 4, bytes({2, 0, 0, 0})},
        {"dword into a small buffer", REG_DWORD_TYPE, bytes({2, 0, 0, 0}), RRF_RT_REG_DWORD_FLAG, 2, ERROR_MORE_DATA_CODE, 4, {}},
        {"string asked as dword",
         REG_SZ_TYPE,
         bytes({'a', 0, 0, 0}),
         RRF_RT_REG_DWORD_FLAG,
         4,
         ERROR_UNSUPPORTED_TYPE_CODE,
         4,
         {}},
        {"qword asked as dword",
         REG_QWORD_TYPE,
         bytes({1, 0, 0, 0, 0, 0, 0, 0}),
         RRF_RT_REG_DWORD_FLAG,
         8,
         ERROR_UNSUPPORTED_TYPE_CODE,
         8,
         {}},
        {"dword asked as string", REG_DWORD_TYPE, bytes({2, 0, 0, 0}), RRF_RT_REG_SZ_FLAG, 4, ERROR_UNSUPPORTED_TYPE_CODE, 4, {}},
        {"terminated string, exact fit", REG_SZ_TYPE, bytes({'a', 0, 'b', 0, 0, 0}), RRF_RT_REG_SZ_FLAG, 6, 0, 6,
         bytes({'a', 0, 'b', 0, 0, 0})},
        {"unterminated string needs room for the NUL",
         REG_SZ_TYPE,
         bytes({'a', 0, 'b', 0}),
         RRF_RT_REG_SZ_FLAG,
         4,
         ERROR_MORE_DATA_CODE,
         6,
         {}},
        {"unterminated string gains its NUL", REG_SZ_TYPE, bytes({'a', 0, 'b', 0}), RRF_RT_REG_SZ_FLAG, 8, 0, 6,
         bytes({'a', 0, 'b', 0, 0, 0})},
        {"string of an odd byte count", REG_SZ_TYPE, bytes({'a', 0, 'b'}), RRF_RT_REG_SZ_FLAG, 8, 0, 6,
         bytes({'a', 0, 'b', 0, 0, 0}), Answer{0, 3, bytes({'a', 0, 'b'})}},
        {"binary of 4 under RRF_RT_DWORD", REG_BINARY_TYPE, bytes({9, 0, 0, 0}), RRF_RT_REG_BINARY_FLAG | RRF_RT_REG_DWORD_FLAG,
         4, 0, 4, bytes({9, 0, 0, 0})},
        {"binary of 3 under RRF_RT_DWORD",
         REG_BINARY_TYPE,
         bytes({9, 0, 0}),
         RRF_RT_REG_BINARY_FLAG | RRF_RT_REG_DWORD_FLAG,
         4,
         ERROR_DATATYPE_MISMATCH_CODE,
         4,
         {}},
    };
    for (const Row& row : rows) {
        const std::string what = row.what;
        if (!c.expect(store(p, u"Rules", row.type, row.data) == 0, what + ": storing failed")) continue;
        std::array<std::byte, 16> buffer;
        buffer.fill(UNTOUCHED);
        std::uint32_t size = row.buffer_size;
        const std::int32_t status =
            p.registry.get_value(SCRATCH_KEY, u"Rules", row.restriction, std::span(buffer).first(row.buffer_size), size);
        const auto gave = [&](const Answer& answer) {
            if (status != answer.status || size != answer.size_after) return false;
            if (status != 0) return all_untouched(buffer);
            return std::equal(answer.written.begin(), answer.written.end(), buffer.begin()) &&
                   std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(answer.size_after), buffer.end(),
                               [](std::byte b) { return b == UNTOUCHED; });
        };
        if (gave(Answer{row.status, row.size_after, row.written})) continue;
        const std::string answered = what + " returned " + num(status) + " with size " + num(size);
        if (row.also && gave(*row.also)) {
            c.info(answered + ", the other answer allowed");
            continue;
        }
        c.expect(false, answered + ", not " + num(row.status) + " with size " + num(row.size_after) + ", or wrote other bytes");
    }
    (void)p.registry.delete_key_value(SCRATCH_KEY, u"Rules");
}

// An empty text, stored as no bytes at all, read back into an 8-byte buffer; `expect` judges
// the status, the size and the buffer.
template <class Expect>
void read_empty_string(const Platform& p, Check& c, Expect&& expect) {
    c.expect(store(p, u"Empty", REG_SZ_TYPE, {}) == 0, "set failed");
    std::array<std::byte, 8> buffer;
    buffer.fill(UNTOUCHED);
    std::uint32_t size = 8;
    const std::int32_t status = p.registry.get_value(SCRATCH_KEY, u"Empty", RRF_RT_REG_SZ_FLAG, buffer, size);
    expect(status, size, buffer);
    (void)p.registry.delete_key_value(SCRATCH_KEY, u"Empty");
}

// An empty text comes back as its terminator alone.
void check_registry_empty_string(const Platform& p, Environment&, Check& c) {
    read_empty_string(p, c, [&](std::int32_t status, std::uint32_t size, const std::array<std::byte, 8>& buffer) {
        c.expect(status == 0 && size == 2, "returned " + num(status) + " with size " + num(size));
        c.expect(buffer[0] == std::byte{0} && buffer[1] == std::byte{0} && buffer[2] == UNTOUCHED, "not the terminator alone");
    });
}
// Wine hands the empty text back as it is stored: no bytes, no terminator.
void check_registry_empty_string_on_wine(const Platform& p, Environment&, Check& c) {
    read_empty_string(p, c, [&](std::int32_t status, std::uint32_t size, const std::array<std::byte, 8>& buffer) {
        c.expect(status == 0 && size == 0 && all_untouched(buffer), "returned " + num(status) + " with size " + num(size));
    });
}

// A deleted value is gone: a second delete and a read answer ERROR_FILE_NOT_FOUND, as does
// a key that does not exist.
void check_registry_missing_and_delete(const Platform& p, Environment&, Check& c) {
    (void)store(p, u"Doomed", REG_DWORD_TYPE, dword_bytes(1));
    c.expect(p.registry.delete_key_value(SCRATCH_KEY, u"Doomed") == 0, "delete failed");
    c.expect(p.registry.delete_key_value(SCRATCH_KEY, u"Doomed") == ERROR_FILE_NOT_FOUND_CODE, "second delete succeeded");
    std::uint32_t value = 0x5A5A5A5A;
    std::uint32_t size = 4;
    const std::int32_t status =
        p.registry.get_value(SCRATCH_KEY, u"Doomed", RRF_RT_REG_DWORD_FLAG, std::as_writable_bytes(std::span(&value, 1)), size);
    c.expect(status == ERROR_FILE_NOT_FOUND_CODE, "reading a deleted value returned " + num(status));
    c.expect(value == 0x5A5A5A5A, "a missing value changed the buffer");
    const std::int32_t no_key = p.registry.get_value(u"Software\\KESTRO\\NoSuchKey", u"X", RRF_RT_REG_DWORD_FLAG,
                                                     std::as_writable_bytes(std::span(&value, 1)), size);
    c.expect(no_key == ERROR_FILE_NOT_FOUND_CODE, "reading a missing key returned " + num(no_key));
}

// Key paths and value names compare without regard to case.
void check_registry_case(const Platform& p, Environment&, Check& c) {
    c.expect(store(p, u"MixedCase", REG_DWORD_TYPE, dword_bytes(3)) == 0, "set failed");
    std::uint32_t value = 0;
    std::uint32_t size = 4;
    const std::int32_t status = p.registry.get_value(u"SOFTWARE\\kestro\\ondrivelportcheck", u"mixedCASE", RRF_RT_REG_DWORD_FLAG,
                                                     std::as_writable_bytes(std::span(&value, 1)), size);
    c.expect(status == 0 && value == 3, "other case returned " + num(status));
    c.expect(p.registry.delete_key_value(u"software\\KESTRO\\OndrivelPortCheck", u"MIXEDCASE") == 0, "delete in other case");
}

const ContractCheck REGISTRY[] = {
    {"registry_dword", &check_registry_dword},
    {"registry_dword_size", &check_registry_dword_size},
    {"registry_get_value_rules", &check_registry_get_value_rules},
    {"registry_empty_string", &check_registry_empty_string,
     "Wine hands an empty REG_SZ back as 0 bytes, without the terminator RegGetValueW promises",
     &check_registry_empty_string_on_wine},
    {"registry_string", &check_registry_string},
    {"registry_more_data_size", &check_registry_more_data_size},
    {"registry_unterminated_string", &check_registry_unterminated_string},
    {"registry_missing_and_delete", &check_registry_missing_and_delete},
    {"registry_case", &check_registry_case},
};

// ---------------------------------------------------------------------------------------
// The program's settings functions over the registry. They use the program's own key and
// leave it as a fresh user has it: no Corner, no Run value.

void check_settings(const Platform& p, Environment&, Check& c) {
    (void)p.registry.delete_key_value(SETTINGS_KEY, CORNER_VALUE);
    c.expect(read_corner(p) == Corner::BottomRight, "no stored corner did not read as BottomRight");
    write_corner(p, Corner::TopLeft);
    c.expect(read_corner(p) == Corner::TopLeft, "the written corner did not read back");
    const std::uint32_t seven = 7;
    (void)p.registry.set_key_value(SETTINGS_KEY, CORNER_VALUE, REG_DWORD_TYPE, bytes_of(&seven, 4));
    c.expect(read_corner(p) == Corner::BottomRight, "corner 7 did not read as BottomRight");
    (void)p.registry.delete_key_value(SETTINGS_KEY, CORNER_VALUE);

    const std::optional<std::string> path = executable_path(p);
    c.expect(path.has_value() && path->size() > 14, "no executable path");
    set_autostart(p, true);
    c.expect(autostart_enabled(p), "autostart on did not read as on");
    std::array<char16_t, 1024> run{};
    std::uint32_t size = sizeof(run);
    (void)p.registry.get_value(RUN_KEY, RUN_VALUE, RRF_RT_REG_SZ_FLAG, std::as_writable_bytes(std::span(run)), size);
    if (path) c.expect(to_utf8(run.data()) == "\"" + *path + "\"", "Run value is " + to_utf8(run.data()));
    set_autostart(p, false);
    c.expect(!autostart_enabled(p), "autostart off did not read as off");
}

// Stored corners of every kind read_corner may meet; only a REG_DWORD below 4 counts.
void check_settings_corner(const Platform& p, Environment&, Check& c) {
    const std::uint64_t qword = 3;
    std::vector<std::byte> qword_data(8);
    std::memcpy(qword_data.data(), &qword, 8);
    struct Case {
        const char* what;
        std::uint32_t type;
        std::vector<std::byte> data;
        Corner expected;
    };
    const Case cases[] = {
        {"DWORD 0", REG_DWORD_TYPE, dword_bytes(0), Corner::BottomRight},
        {"DWORD 1", REG_DWORD_TYPE, dword_bytes(1), Corner::BottomLeft},
        {"DWORD 2", REG_DWORD_TYPE, dword_bytes(2), Corner::TopRight},
        {"DWORD 3", REG_DWORD_TYPE, dword_bytes(3), Corner::TopLeft},
        {"DWORD 4", REG_DWORD_TYPE, dword_bytes(4), Corner::BottomRight},
        {"DWORD 7", REG_DWORD_TYPE, dword_bytes(7), Corner::BottomRight},
        {"DWORD 0xFFFFFFFF", REG_DWORD_TYPE, dword_bytes(0xFFFFFFFFu), Corner::BottomRight},
        {"REG_SZ \"2\"", REG_SZ_TYPE, text_bytes(u"2", true), Corner::BottomRight},
        {"REG_QWORD 3", REG_QWORD_TYPE, qword_data, Corner::BottomRight},
        {"REG_BINARY of 4 bytes holding 3", REG_BINARY_TYPE, dword_bytes(3), Corner::BottomRight},
    };
    for (const Case& test : cases) {
        (void)p.registry.delete_key_value(SETTINGS_KEY, CORNER_VALUE);
        const std::int32_t status = p.registry.set_key_value(SETTINGS_KEY, CORNER_VALUE, test.type, test.data);
        if (!c.expect(status == 0, std::string(test.what) + ": storing returned " + num(status))) continue;
        const Corner corner = read_corner(p);
        c.expect(corner == test.expected, std::string(test.what) + " read as corner " + num(static_cast<int>(corner)));
    }
    (void)p.registry.delete_key_value(SETTINGS_KEY, CORNER_VALUE);
    c.expect(read_corner(p) == Corner::BottomRight, "no value did not read as BottomRight");
}

// Run values that name this executable in the ways a user or another tool may have
// written them, and values that name something else.
void check_settings_run(const Platform& p, Environment&, Check& c) {
    const std::optional<std::string> found = executable_path(p);
    if (!c.expect(found.has_value(), "no executable path")) return;
    const std::string& path = *found;
    std::string swapped = path;  // every ASCII letter in the other case
    for (char& ch : swapped) {
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
        else if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    }
    // A quoted path padded with leading quotes to a length in units: the padding is
    // stripped like any quotes, so only the length decides.
    const auto padded = [&path](std::size_t units) { return std::string(units - path.size() - 1, '"') + path + "\""; };
    struct Case {
        std::string what;
        std::string stored;
        bool expected;
    };
    const Case cases[] = {
        {"quoted path", "\"" + path + "\"", true},
        {"path without quotes", path, true},
        {"path in the other ASCII case", "\"" + swapped + "\"", true},
        {"path in doubled quotes", "\"\"" + path + "\"\"", true},
        {"1,023 units", padded(1023), true},
        {"quoted path with an argument", "\"" + path + "\" --probe", false},
        {"another program", "\"C:\\Tools\\other.exe\"", false},
        {"path with one character less", "\"" + path.substr(0, path.size() - 1) + "\"", false},
        {"empty text", "", false},
        {"1,024 units", padded(1024), false},
        {"2,000 units", padded(2000), false},
    };
    for (const Case& test : cases) {
        const std::int32_t status =
            p.registry.set_key_value(RUN_KEY, RUN_VALUE, REG_SZ_TYPE, text_bytes(to_utf16(test.stored), true));
        if (!c.expect(status == 0, test.what + ": storing returned " + num(status))) continue;
        c.expect(autostart_enabled(p) == test.expected, test.what + (test.expected ? " read as off" : " read as on"));
    }
    const std::uint32_t one = 1;  // not a text at all
    (void)p.registry.set_key_value(RUN_KEY, RUN_VALUE, REG_DWORD_TYPE, bytes_of(&one, 4));
    c.expect(!autostart_enabled(p), "a DWORD Run value read as on");
    // Switching on over a value that names something else overwrites it with ours.
    (void)p.registry.set_key_value(RUN_KEY, RUN_VALUE, REG_SZ_TYPE, text_bytes(u"\"C:\\Tools\\other.exe\"", true));
    set_autostart(p, true);
    c.expect(autostart_enabled(p), "switching on over another program's value did not take");
    set_autostart(p, false);
    c.expect(!autostart_enabled(p), "switching off left it on");
}

// They write and delete the program's own Corner and Run values, so a user's machine keeps
// them out; their registry calls are the ones the scratch-key checks above look at.
constexpr const char* WRITES_USER_SETTINGS =
    "it writes and deletes the program's own Corner and Run values, which are the user's settings";

const ContractCheck SETTINGS[] = {
    {"settings", &check_settings, nullptr, nullptr, nullptr, WRITES_USER_SETTINGS},
    {"settings_corner", &check_settings_corner, nullptr, nullptr, nullptr, WRITES_USER_SETTINGS},
    {"settings_run", &check_settings_run, nullptr, nullptr, nullptr, WRITES_USER_SETTINGS},
};

}  // namespace

std::span<const ContractCheck> registry_checks() { return REGISTRY; }
std::span<const ContractCheck> settings_checks() { return SETTINGS; }

}  // namespace ondrivel::contract
