// Arbitrary Run values against arbitrary executable paths: the comparison never crashes and
// agrees with a plain reference, both on its own and through the registry read.
// Input: 1 byte kind (low 2 bits: 0 REG_SZ with a terminator added, 1 REG_SZ as given,
// 2 REG_EXPAND_SZ, 3 REG_DWORD), 2 bytes little-endian length L of the stored data, L bytes
// of stored data, then the path as UTF-8 bytes. Missing bytes are zero.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "app/settings.hpp"
#include "common/text.hpp"
#include "platform/sim/sim.hpp"
#include "fuzz_check.hpp"

namespace {

using ondrivel::fuzz::check;

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool reference_matches(std::string_view stored, std::string_view path) {
    const std::size_t first = stored.find_first_not_of('"');
    if (first == std::string_view::npos) return path.empty();
    const std::size_t last = stored.find_last_not_of('"');
    return lowered(stored.substr(first, last - first + 1)) == lowered(path);
}

void check_pure(std::string_view stored, std::string_view path) {
    check(ondrivel::run_value_matches(stored, path) == reference_matches(stored, path), "agrees with the reference");
    // Quotes around a path that has none of its own never change the answer.
    if (!path.empty() && path.front() != '"' && path.back() != '"') {
        const std::string quoted = "\"\"" + std::string(path) + "\"";
        check(ondrivel::run_value_matches(quoted, path), "quoted path matches");
        check(ondrivel::run_value_matches(lowered(path), path), "lower-cased path matches");
    }
}

void check_through_registry(unsigned kind, std::span<const std::byte> data, std::string_view path_bytes) {
    using namespace ondrivel;
    sim::SimWindows sim;
    std::u16string path = to_utf16(path_bytes);
    path.resize(std::min(path.find(u'\0'), path.size()));
    sim.kernel.module_path = path;

    const std::uint32_t types[] = {REG_SZ_TYPE, REG_SZ_TYPE, sim::REG_EXPAND_SZ_TYPE, REG_DWORD_TYPE};
    std::vector<std::byte> stored(data.begin(), data.end());
    if (kind == 0) stored.insert(stored.end(), 2, std::byte{0});
    sim.registry.put(RUN_KEY, RUN_VALUE, types[kind], stored);

    const bool enabled = autostart_enabled(sim.platform());

    // The text as the program should see it: the stored bytes as units (an odd last byte
    // completed by the zeros after it), up to the first NUL.
    std::u16string units((stored.size() + 1) / 2, u'\0');
    if (!stored.empty()) std::memcpy(units.data(), stored.data(), stored.size());
    units.resize(std::min(units.find(u'\0'), units.size()));
    const bool expected = !path.empty() && reference_matches(to_utf8(units), to_utf8(path));

    if (kind == 3) check(!enabled, "a number is never a Run value");
    if (kind == 0 && data.size() % 2 == 0 && units.size() == data.size() / 2 && units.size() < RUN_VALUE_UNITS) {
        check(enabled == expected, "a terminated text that fits agrees with the reference");
    }
    if (enabled) check(expected, "on only for a matching text");
    check(sim.count("Registry.set_key_value") == 0 && sim.count("Registry.delete_key_value") == 0, "reading writes nothing");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* bytes = reinterpret_cast<const std::byte*>(data);
    const std::span<const std::byte> input(bytes, size);
    const unsigned kind = size > 0 ? std::to_integer<unsigned>(input[0]) & 3U : 0U;
    std::size_t length = 0;
    if (size > 1) length = std::to_integer<std::size_t>(input[1]);
    if (size > 2) length |= std::to_integer<std::size_t>(input[2]) << 8;
    const std::size_t start = std::min<std::size_t>(3, size);
    length = std::min(length, size - start);
    const std::span<const std::byte> stored = input.subspan(start, length);
    const std::span<const std::byte> rest = input.subspan(start + length);

    const std::string_view stored_text(reinterpret_cast<const char*>(stored.data()), stored.size());
    const std::string_view path_text(reinterpret_cast<const char*>(rest.data()), rest.size());
    check_pure(stored_text, path_text);
    check_through_registry(kind, stored, path_text);
    return 0;
}
