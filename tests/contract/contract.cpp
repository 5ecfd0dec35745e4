// The list of every check and the helpers they share.
#include "contract/contract.hpp"

#include <cstdio>
#include <vector>

namespace ondrivel::contract {

std::span<const ContractCheck> all_checks() {
    static const std::vector<ContractCheck> checks = [] {
        std::vector<ContractCheck> out;
        for (const auto area : {registry_checks(), settings_checks(), kernel_checks(), pdh_checks(), kmt_checks(), gpu_checks(),
                                gdi_checks(), user_checks()})
            out.insert(out.end(), area.begin(), area.end());
        return out;
    }();
    return checks;
}

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", value);
    return text;
}

std::string num(long long value) { return std::to_string(value); }

std::string luid_text(Luid luid) { return hex(static_cast<std::uint32_t>(luid.high_part)) + ":" + hex(luid.low_part); }

std::span<const std::byte> bytes_of(const void* data, std::size_t size) { return {static_cast<const std::byte*>(data), size}; }

}  // namespace ondrivel::contract
