// Simulated registry under HKEY_CURRENT_USER, with RegGetValueW's type and size rules.
#include <cstring>

#include "platform/sim/sim_internal.hpp"

namespace ondrivel::sim {

namespace {

// The RRF_RT_* bit that admits a value type, 0 for types no restriction names.
std::uint32_t restriction_bit(std::uint32_t type) {
    switch (type) {
        case REG_NONE_TYPE:
            return RRF_RT_REG_NONE_FLAG;
        case REG_SZ_TYPE:
            return RRF_RT_REG_SZ_FLAG;
        case REG_EXPAND_SZ_TYPE:
            return RRF_RT_REG_EXPAND_SZ_FLAG;
        case REG_BINARY_TYPE:
            return RRF_RT_REG_BINARY_FLAG;
        case REG_DWORD_TYPE:
            return RRF_RT_REG_DWORD_FLAG;
        case REG_MULTI_SZ_TYPE:
            return RRF_RT_REG_MULTI_SZ_FLAG;
        case REG_QWORD_TYPE:
            return RRF_RT_REG_QWORD_FLAG;
        default:
            return 0;
    }
}

bool is_string_type(std::uint32_t type) { return type == REG_SZ_TYPE || type == REG_EXPAND_SZ_TYPE || type == REG_MULTI_SZ_TYPE; }

}  // namespace

void RegistryState::put(std::u16string_view key, std::u16string_view name, std::uint32_t type, std::span<const std::byte> data) {
    keys[std::u16string(key)].values[std::u16string(name)] = RegistryValue{type, {data.begin(), data.end()}};
}

void RegistryState::put_dword(std::u16string_view key, std::u16string_view name, std::uint32_t value) {
    std::byte bytes[4];
    std::memcpy(bytes, &value, 4);
    put(key, name, REG_DWORD_TYPE, bytes);
}

void RegistryState::put_string(std::u16string_view key, std::u16string_view name, std::u16string_view text, bool terminate) {
    std::vector<std::byte> bytes((text.size() + (terminate ? 1 : 0)) * 2, std::byte{0});
    if (!text.empty()) std::memcpy(bytes.data(), text.data(), text.size() * 2);
    put(key, name, REG_SZ_TYPE, bytes);
}

const RegistryValue* RegistryState::find(std::u16string_view key, std::u16string_view name) const {
    const auto k = keys.find(key);
    if (k == keys.end()) return nullptr;
    const auto v = k->second.values.find(name);
    return v == k->second.values.end() ? nullptr : &v->second;
}

std::optional<std::uint32_t> RegistryState::dword(std::u16string_view key, std::u16string_view name) const {
    const RegistryValue* value = find(key, name);
    if (!value || value->type != REG_DWORD_TYPE || value->data.size() != 4) return std::nullopt;
    std::uint32_t out = 0;
    std::memcpy(&out, value->data.data(), 4);
    return out;
}

std::optional<std::u16string> RegistryState::string(std::u16string_view key, std::u16string_view name) const {
    const RegistryValue* value = find(key, name);
    if (!value || !is_string_type(value->type)) return std::nullopt;
    std::u16string out(value->data.size() / 2, u'\0');
    if (!out.empty()) std::memcpy(out.data(), value->data.data(), out.size() * 2);
    if (const auto nul = out.find(u'\0'); nul != std::u16string::npos) out.resize(nul);
    return out;
}

std::int32_t SimWindows::get_value(std::u16string_view subkey, std::u16string_view value_name, std::uint32_t type_restriction,
                                   std::span<std::byte> buffer, std::uint32_t& size_bytes) {
    if (enter(Op::RegistryGetValue, SIM_ARGS(subkey, value_name, type_restriction, size_bytes)))
        return static_cast<std::int32_t>(injected_status_.value_or(ERROR_FILE_NOT_FOUND_CODE));
    if (buffer.data() != nullptr && size_bytes > buffer.size()) {
        errors.push_back("Registry.get_value: size " + std::to_string(size_bytes) + " is larger than the buffer (" +
                         std::to_string(buffer.size()) + " bytes)");
        return ERROR_INVALID_PARAMETER_CODE;
    }
    const RegistryValue* value = registry.find(subkey, value_name);
    if (!value) return ERROR_FILE_NOT_FOUND_CODE;
    if ((restriction_bit(value->type) & type_restriction) == 0) return ERROR_UNSUPPORTED_TYPE_CODE;

    // The bytes RegGetValueW hands back: strings gain a terminating NUL when they lack one.
    std::vector<std::byte> data = value->data;
    const bool odd = data.size() % 2 != 0;
    if (is_string_type(value->type) && (!odd || registry.odd_string_rounded_up)) {
        if (odd) data.push_back(std::byte{0});
        if (data.size() < 2 || data[data.size() - 1] != std::byte{0} || data[data.size() - 2] != std::byte{0}) {
            data.push_back(std::byte{0});
            data.push_back(std::byte{0});
        }
    }
    // Fixed-size types must have their size; RRF_RT_DWORD / RRF_RT_QWORD hold REG_BINARY to it too.
    if (value->type == REG_DWORD_TYPE && data.size() != 4) return ERROR_DATATYPE_MISMATCH_CODE;
    if (value->type == REG_QWORD_TYPE && data.size() != 8) return ERROR_DATATYPE_MISMATCH_CODE;
    if (value->type == REG_BINARY_TYPE && type_restriction == (RRF_RT_REG_BINARY_FLAG | RRF_RT_REG_DWORD_FLAG) &&
        data.size() != 4)
        return ERROR_DATATYPE_MISMATCH_CODE;
    if (value->type == REG_BINARY_TYPE && type_restriction == (RRF_RT_REG_BINARY_FLAG | RRF_RT_REG_QWORD_FLAG) &&
        data.size() != 8)
        return ERROR_DATATYPE_MISMATCH_CODE;

    const auto needed = static_cast<std::uint32_t>(data.size());
    if (buffer.data() == nullptr) {  // size query
        size_bytes = registry.size_query_counts_missing_nul ? needed : static_cast<std::uint32_t>(value->data.size());
        return ERROR_SUCCESS_CODE;
    }
    if (needed > size_bytes) {
        size_bytes = needed;
        return ERROR_MORE_DATA_CODE;
    }
    if (!data.empty()) std::memcpy(buffer.data(), data.data(), data.size());
    size_bytes = needed;
    return ERROR_SUCCESS_CODE;
}

std::int32_t SimWindows::set_key_value(std::u16string_view subkey, std::u16string_view value_name, std::uint32_t type,
                                       std::span<const std::byte> data) {
    if (enter(Op::RegistrySetKeyValue, SIM_ARGS(subkey, value_name, type, data.size())))
        return static_cast<std::int32_t>(injected_status_.value_or(ERROR_ACCESS_DENIED_CODE));
    registry.put(subkey, value_name, type, data);
    return ERROR_SUCCESS_CODE;
}

std::int32_t SimWindows::delete_key_value(std::u16string_view subkey, std::u16string_view value_name) {
    if (enter(Op::RegistryDeleteKeyValue, SIM_ARGS(subkey, value_name)))
        return static_cast<std::int32_t>(injected_status_.value_or(ERROR_ACCESS_DENIED_CODE));
    const auto key = registry.keys.find(subkey);
    if (key == registry.keys.end()) return ERROR_FILE_NOT_FOUND_CODE;
    const auto value = key->second.values.find(value_name);
    if (value == key->second.values.end()) return ERROR_FILE_NOT_FOUND_CODE;
    key->second.values.erase(value);
    return ERROR_SUCCESS_CODE;
}

}  // namespace ondrivel::sim
