// The check kit's own lines around the contract (see check_kit.hpp). Windows only: it reads
// the system's version and the registry directly, outside the port, since the program
// itself never asks for them.
#include "check_kit.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "adapters/adapters.hpp"
#include "common/text.hpp"
#include "contract/contract.hpp"
#include "engines/engine_sampler.hpp"

namespace ondrivel::check_kit {
namespace {

constexpr const wchar_t* CURRENT_VERSION_KEY = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr const wchar_t* KESTRO_KEY = L"Software\\KESTRO";

std::string utf8(const wchar_t* text) {
    return to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), std::wcslen(text)));
}

// A REG_SZ value under HKEY_LOCAL_MACHINE, read only; empty when missing.
std::string machine_text(const wchar_t* key, const wchar_t* name) {
    wchar_t text[256] = {};
    DWORD size = sizeof text;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS) return {};
    text[255] = L'\0';
    return utf8(text);
}

bool machine_dword(const wchar_t* key, const wchar_t* name, DWORD& value) {
    DWORD size = sizeof value;
    return RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS;
}

std::string_view kind_name(AdapterKind kind) {
    switch (kind) {
        case AdapterKind::Standalone:
            return "Standalone";
        case AdapterKind::HybridIntegrated:
            return "HybridIntegrated";
        case AdapterKind::HybridDiscrete:
            return "HybridDiscrete";
        case AdapterKind::Unknown:
            break;
    }
    return "Unknown";
}

std::string_view outcome_name(DiscoveryOutcome outcome) {
    switch (outcome) {
        case DiscoveryOutcome::Complete:
            return "discovery complete";
        case DiscoveryOutcome::NoneToKeep:
            return "discovery complete, nothing to keep";
        case DiscoveryOutcome::Incomplete:
            break;
    }
    return "discovery incomplete: the enumeration failed or listed none, or an adapter's statistics failed or had no node";
}

}  // namespace

void print_system() {
    // RtlGetVersion answers the real version; GetVersionEx answers what the manifest claims.
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto rtl_get_version =
        reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (rtl_get_version == nullptr || rtl_get_version(&version) != 0) {
        std::printf("# windows: RtlGetVersion did not answer\n");
    } else {
        DWORD revision = 0;
        const bool has_revision = machine_dword(CURRENT_VERSION_KEY, L"UBR", revision);
        std::string line = "# windows: " + std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion) +
                           "." + std::to_string(version.dwBuildNumber);
        if (has_revision) line += "." + std::to_string(revision);
        // Windows 11 keeps major version 10 and "Windows 10" in ProductName; its builds start at 22000.
        if (version.dwMajorVersion == 10) line += version.dwBuildNumber >= 22000 ? " (Windows 11" : " (Windows 10";
        const std::string release = machine_text(CURRENT_VERSION_KEY, L"DisplayVersion");
        const std::string edition = machine_text(CURRENT_VERSION_KEY, L"EditionID");
        if (version.dwMajorVersion == 10) {
            if (!release.empty()) line += " " + release;
            if (!edition.empty()) line += ", " + edition;
            line += ")";
        }
        std::printf("%s\n", line.c_str());
    }
    using WineGetVersionFunction = const char*(CDECL*)();
    const auto wine_get_version =
        reinterpret_cast<WineGetVersionFunction>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
    if (wine_get_version != nullptr) std::printf("# wine: %s\n", wine_get_version());
}

void print_adapters(const Platform& platform) {
    std::uint32_t listed = 0;
    const std::int32_t status = platform.kmt.enum_adapters2(listed, {});
    const AdapterDiscovery discovery = discover_adapters_with_outcome(platform.kmt);
    std::string line = "# adapters: D3DKMTEnumAdapters2 ";
    line += status == STATUS_SUCCESS_CODE ? "lists " + std::to_string(listed)
                                          : "failed with " + contract::hex(static_cast<std::uint32_t>(status));
    line += "; the program keeps " + std::to_string(discovery.adapters.size()) + " (" +
            std::string(outcome_name(discovery.outcome)) + ")";
    std::printf("%s\n", line.c_str());
    for (std::size_t i = 0; i < discovery.adapters.size(); ++i) {
        const GpuAdapter& adapter = discovery.adapters[i];
        const std::string type = adapter.adapter_type ? contract::hex(*adapter.adapter_type) : std::string("?");
        std::printf(
            "# adapter %zu: \"%s\" luid %s, kind %.*s, type %s, %u nodes, %u segments, %.2f GB dedicated (%llu bytes), "
            "strip \"%s\"\n",
            i, adapter.name.c_str(), contract::luid_text(adapter.luid).c_str(),
            static_cast<int>(kind_name(adapter_kind(adapter)).size()), kind_name(adapter_kind(adapter)).data(), type.c_str(),
            adapter.node_count, adapter.segment_count, static_cast<double>(adapter.dedicated_memory) / (1024.0 * 1024.0 * 1024.0),
            static_cast<unsigned long long>(adapter.dedicated_memory), adapter.short_name.c_str());
    }
}

void print_engine_instances(const Platform& platform) {
    std::optional<EngineSampler> sampler = open_engine_sampler(platform);
    if (!sampler) {
        std::printf("# engine instances: none to read: the \"GPU Engine\" counter could not be opened or collected\n");
        return;
    }
    std::printf("# engine instances: %zu (\"GPU Engine\" instances, as the engine sampler read them)\n",
                sampler->previous.size());
    close_engine_sampler(*sampler);
}

std::string message_source() {
    const DWORD flags = InSendMessageEx(nullptr);
    std::string names;
    const auto add = [&](DWORD bit, const char* name) {
        if ((flags & bit) != 0) names += (names.empty() ? "" : "|") + std::string(name);
    };
    add(ISMEX_SEND, "ISMEX_SEND");
    add(ISMEX_NOTIFY, "ISMEX_NOTIFY");
    add(ISMEX_CALLBACK, "ISMEX_CALLBACK");
    add(ISMEX_REPLIED, "ISMEX_REPLIED");
    return "InSendMessageEx " + contract::hex(flags) + ": " + (names.empty() ? "ISMEX_NOSEND" : names);
}

ScratchKeyCleanup::ScratchKeyCleanup() {
    HKEY key = nullptr;
    parent_existed_ = RegOpenKeyExW(HKEY_CURRENT_USER, KESTRO_KEY, 0, KEY_READ, &key) == ERROR_SUCCESS;
    if (key != nullptr) RegCloseKey(key);
}

bool ScratchKeyCleanup::remove(std::string& why) const {
    const std::wstring scratch(contract::SCRATCH_KEY.begin(), contract::SCRATCH_KEY.end());
    const LSTATUS removed = RegDeleteTreeW(HKEY_CURRENT_USER, scratch.c_str());
    const LSTATUS deleted = RegDeleteKeyW(HKEY_CURRENT_USER, scratch.c_str());  // RegDeleteTreeW keeps the key itself
    if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND) {
        why = "RegDeleteTreeW returned " + std::to_string(removed);
        return false;
    }
    if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) {
        why = "RegDeleteKeyW returned " + std::to_string(deleted);
        return false;
    }
    HKEY left = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, scratch.c_str(), 0, KEY_READ, &left) == ERROR_SUCCESS) {
        RegCloseKey(left);
        why = "the key is still there";
        return false;
    }
    // A parent the checks created goes again, but only while nothing else is in it
    // (RegDeleteKeyW refuses a key with subkeys).
    if (!parent_existed_) (void)RegDeleteKeyW(HKEY_CURRENT_USER, KESTRO_KEY);
    return true;
}

void pause_if_console_is_own() {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE || GetFileType(output) != FILE_TYPE_CHAR) return;
    DWORD processes[2] = {};
    if (GetConsoleProcessList(processes, 2) != 1) return;
    std::printf("\nPress Enter to close this window.\n");
    std::fflush(stdout);
    (void)std::getchar();
}

}  // namespace ondrivel::check_kit
