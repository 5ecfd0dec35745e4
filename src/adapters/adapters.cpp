#include "adapters/adapters.hpp"

#include <algorithm>
#include <array>

#include "adapters/names.hpp"
#include "common/text.hpp"

namespace ondrivel {

namespace {

// Kept: renders, and is neither a software, an indirect-display nor a compute-only device.
constexpr std::uint32_t TYPE_FILTER_MASK =
    RENDER_SUPPORTED_BIT | SOFTWARE_DEVICE_BIT | INDIRECT_DISPLAY_DEVICE_BIT | COMPUTE_ONLY_BIT;
static_assert(TYPE_FILTER_MASK == 0x845);

// The description without its padding: units up to the first NUL (all 260 when there is
// none), as UTF-8, trimmed. Empty when the query fails.
std::string read_description(Kmt& kmt, AdapterHandle handle) {
    std::array<char16_t, ADAPTER_STRING_UNITS> units{};
    if (kmt.query_adapter_string(handle, units) != STATUS_SUCCESS_CODE) return {};
    const auto end = std::find(units.begin(), units.end(), u'\0');
    const std::u16string_view text(units.data(), static_cast<std::size_t>(end - units.begin()));
    return std::string(trim_white_space(to_utf8(text)));
}

bool same_list(const std::vector<GpuAdapter>& a, const std::vector<GpuAdapter>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].luid != b[i].luid || a[i].name != b[i].name) return false;
    }
    return true;
}

}  // namespace

AdapterVerdict type_verdict(std::optional<std::uint32_t> type) {
    if (!type || (*type & TYPE_FILTER_MASK) == RENDER_SUPPORTED_BIT) return AdapterVerdict::Kept;
    // The device's nature first: a software or indirect display device may render too.
    if ((*type & SOFTWARE_DEVICE_BIT) != 0) return AdapterVerdict::SoftwareDevice;
    if ((*type & INDIRECT_DISPLAY_DEVICE_BIT) != 0) return AdapterVerdict::IndirectDisplay;
    if ((*type & COMPUTE_ONLY_BIT) != 0) return AdapterVerdict::ComputeOnly;
    return AdapterVerdict::NoRender;
}

AdapterListing list_adapters(Kmt& kmt) {
    AdapterListing listing;
    std::uint32_t count = 0;
    listing.status = kmt.enum_adapters2(count, {});
    if (listing.status != STATUS_SUCCESS_CODE) return listing;
    listing.counted = count;
    if (count == 0) return listing;

    std::vector<KmtAdapterEntry> entries(count);
    std::uint32_t filled = count;
    // A failure here (also STATUS_BUFFER_TOO_SMALL when adapters arrived since the count)
    // leaves NumAdapters undefined: nothing of this answer is used.
    listing.status = kmt.enum_adapters2(filled, entries);
    if (listing.status != STATUS_SUCCESS_CODE) return listing;
    // The set can shrink between the two calls; only what the second call filled is real.
    const std::uint32_t processed = std::min(count, filled);

    for (std::uint32_t i = 0; i < processed; ++i) {
        const KmtAdapterEntry& entry = entries[i];
        ListedAdapter listed;
        listed.luid = entry.luid;
        if (std::uint32_t value = 0; kmt.query_adapter_type(entry.handle, value) == STATUS_SUCCESS_CODE)
            listed.adapter_type = value;
        listed.description = read_description(kmt, entry.handle);
        if (std::uint64_t bytes = 0; kmt.query_dedicated_memory(entry.handle, bytes) == STATUS_SUCCESS_CODE)
            listed.dedicated_memory = bytes;
        (void)kmt.close_adapter(entry.handle);

        listed.verdict = type_verdict(listed.adapter_type);
        if (listed.verdict == AdapterVerdict::Kept) {
            const bool repeated = std::any_of(listing.entries.begin(), listing.entries.end(), [&](const ListedAdapter& before) {
                return before.verdict == AdapterVerdict::Kept && before.luid == entry.luid;
            });
            if (repeated) listed.verdict = AdapterVerdict::RepeatedLuid;
        }
        if (listed.verdict == AdapterVerdict::Kept) {
            listed.statistics_status = kmt.query_adapter_statistics(entry.luid, listed.statistics);
            if (listed.statistics_status != STATUS_SUCCESS_CODE) {
                listed.verdict = AdapterVerdict::NoStatistics;
            } else if (listed.statistics.node_count == 0) {
                listed.verdict = AdapterVerdict::NoNode;
            }
        }
        listing.entries.push_back(std::move(listed));
    }
    return listing;
}

AdapterDiscovery discover_adapters_with_outcome(Kmt& kmt) {
    AdapterDiscovery discovery;
    AdapterListing listing = list_adapters(kmt);
    // An enumeration that failed, counted none or filled none may have missed every adapter.
    bool missed = listing.status != STATUS_SUCCESS_CODE || listing.entries.empty();

    std::vector<GpuAdapter>& adapters = discovery.adapters;
    for (ListedAdapter& listed : listing.entries) {
        // Not answering yet, as a driver that is still starting answers.
        if (listed.verdict == AdapterVerdict::NoStatistics || listed.verdict == AdapterVerdict::NoNode) missed = true;
        if (listed.verdict != AdapterVerdict::Kept) continue;
        GpuAdapter adapter;
        adapter.luid = listed.luid;
        adapter.name = listed.description.empty() ? "GPU " + std::to_string(adapters.size()) : std::move(listed.description);
        adapter.short_name = make_short_name(adapter.name);
        adapter.adapter_type = listed.adapter_type;
        adapter.dedicated_memory = listed.dedicated_memory;
        adapter.node_count = listed.statistics.node_count;
        adapter.segment_count = listed.statistics.nb_segments;
        adapters.push_back(std::move(adapter));
    }

    std::vector<std::string> short_names;
    short_names.reserve(adapters.size());
    for (const GpuAdapter& adapter : adapters) short_names.push_back(adapter.short_name);
    std::vector<std::string> numbered = number_duplicate_names(short_names);
    for (std::size_t i = 0; i < adapters.size(); ++i) adapters[i].short_name = std::move(numbered[i]);

    if (missed) {
        discovery.outcome = DiscoveryOutcome::Incomplete;
    } else {
        discovery.outcome = adapters.empty() ? DiscoveryOutcome::NoneToKeep : DiscoveryOutcome::Complete;
    }
    return discovery;
}

std::vector<GpuAdapter> discover_adapters(Kmt& kmt) { return discover_adapters_with_outcome(kmt).adapters; }

AdapterRediscovery rediscover_adapter_list(Kmt& kmt, std::vector<GpuAdapter>& adapters) {
    AdapterDiscovery fresh = discover_adapters_with_outcome(kmt);
    // Same identities and names: keep the records, and with them the node sampler's references.
    if (same_list(fresh.adapters, adapters)) return AdapterRediscovery{AdapterListChange::Kept, fresh.outcome};
    adapters = std::move(fresh.adapters);
    return AdapterRediscovery{AdapterListChange::Replaced, fresh.outcome};
}

DiscoveryRetry plan_discovery_retry(DiscoveryOutcome outcome, const DiscoveryRetry& previous) {
    constexpr std::uint32_t LAST = DISCOVERY_RETRY_TICKS.size() - 1;
    switch (outcome) {
        case DiscoveryOutcome::Complete:
            return DiscoveryRetry{};
        // Nothing to find soon: only the steady interval, one enumeration a minute. Nothing
        // was missed either, so a miss after this one backs off from the first step.
        case DiscoveryOutcome::NoneToKeep:
            return DiscoveryRetry{DISCOVERY_RETRY_TICKS[LAST], 0, 0};
        case DiscoveryOutcome::Incomplete:
            break;
    }
    const std::uint32_t step = std::min(previous.misses, LAST);
    return DiscoveryRetry{DISCOVERY_RETRY_TICKS[step], 0, step + 1};
}

bool discovery_retry_due(DiscoveryRetry& retry) {
    if (retry.interval == 0) return false;
    if (retry.waited < retry.interval) ++retry.waited;
    return retry.waited >= retry.interval;
}

AdapterKind adapter_kind(const GpuAdapter& adapter) {
    if (!adapter.adapter_type) return AdapterKind::Unknown;
    if ((*adapter.adapter_type & HYBRID_INTEGRATED_BIT) != 0) return AdapterKind::HybridIntegrated;
    if ((*adapter.adapter_type & HYBRID_DISCRETE_BIT) != 0) return AdapterKind::HybridDiscrete;
    return AdapterKind::Standalone;
}

std::string_view adapter_kind_label(AdapterKind kind) {
    switch (kind) {
        case AdapterKind::Unknown:
            return "不明";
        case AdapterKind::HybridIntegrated:
            return "内蔵（ハイブリッド）";
        case AdapterKind::HybridDiscrete:
            return "外部（ハイブリッド）";
        case AdapterKind::Standalone:
            return "単独";
    }
    return "不明";
}

bool shows_memory(const GpuAdapter& adapter) { return adapter.dedicated_memory >= SHOWS_MEMORY_MIN_BYTES; }

}  // namespace ondrivel
