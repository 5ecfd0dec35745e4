// PDH and kernel graphics: counters, formatted values, the raw array's size negotiation, the
// program's two counters as it reads them; adapter enumeration, its short arrays, queries
// that fail with their outputs untouched, and the statistics of every adapter listed.
#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <vector>

#include "adapters/adapters.hpp"
#include "common/text.hpp"
#include "contract/contract.hpp"
#include "engines/cpu_sampler.hpp"
#include "engines/engine_sampler.hpp"
#include "engines/instance_name.hpp"
#include "platform/raw_counter_array.hpp"

namespace ondrivel::contract {
namespace {

// A counter the system knows is added; one it does not know is refused with no handle.
// Either way the status and the handle agree.
void check_pdh_add_counter(const Platform& p, Environment& env, Check& c) {
    env.provide_counters();
    const PdhQueryResult query = p.pdh.open_query();
    if (!c.expect(query.status == 0 && query.query, "open returned " + hex(query.status))) return;
    const PdhCounterResult known = p.pdh.add_english_counter(query.query, PROCESSOR_TIME_PATH);
    c.expect(known.status == 0 && known.counter, "processor time returned " + hex(known.status));
    const PdhCounterResult unknown = p.pdh.add_english_counter(query.query, u"\\No Such Object(*)\\Nothing");
    c.expect(unknown.status != 0 && !unknown.counter, "an unknown path returned " + hex(unknown.status));
    c.expect(p.pdh.close_query(query.query) == 0, "close failed");
}

// The program's two counters exist on Windows 10 and 11.
void check_pdh_program_counters(const Platform& p, Environment& env, Check& c) {
    env.provide_counters();
    const PdhQueryResult query = p.pdh.open_query();
    if (!c.expect(query.status == 0 && query.query, "open returned " + hex(query.status))) return;
    for (const std::u16string_view path : {CPU_COUNTER_PATH, ENGINE_COUNTER_PATH}) {
        const PdhCounterResult counter = p.pdh.add_english_counter(query.query, path);
        c.expect(counter.status == 0 && counter.counter, to_utf8(path) + " returned " + hex(counter.status));
    }
    (void)p.pdh.close_query(query.query);
}
// Wine: both are refused, with a status and no handle.
void check_pdh_program_counters_on_wine(const Platform& p, Environment&, Check& c) {
    const PdhQueryResult query = p.pdh.open_query();
    if (!c.expect(query.status == 0 && query.query, "open returned " + hex(query.status))) return;
    for (const std::u16string_view path : {CPU_COUNTER_PATH, ENGINE_COUNTER_PATH}) {
        const PdhCounterResult counter = p.pdh.add_english_counter(query.query, path);
        c.expect((counter.status == 0) == static_cast<bool>(counter.counter), "status and handle disagree");
        c.info(to_utf8(path) + " -> " + hex(counter.status));
    }
    (void)p.pdh.close_query(query.query);
}

// A formatted value after two collections: valid and within range.
void check_pdh_formatted(const Platform& p, Environment& env, Check& c) {
    env.provide_counters();
    const PdhQueryResult query = p.pdh.open_query();
    if (!c.expect(query.status == 0 && query.query, "open returned " + hex(query.status))) return;
    const PdhCounterResult time = p.pdh.add_english_counter(query.query, PROCESSOR_TIME_PATH);
    if (c.expect(time.status == 0 && time.counter, "processor time returned " + hex(time.status))) {
        (void)p.pdh.collect_query_data(query.query);
        p.kernel.sleep_ms(100);
        c.expect(p.pdh.collect_query_data(query.query) == 0, "collect failed");
        const PdhFormattedDouble value = p.pdh.formatted_double(time.counter, PDH_FMT_DOUBLE_FLAG | PDH_FMT_NOCAP100_FLAG);
        c.info("formatted status=" + hex(value.status) + " cstatus=" + hex(value.cstatus) +
               " value=" + std::to_string(value.value));
        c.expect(value.status == 0 && value.cstatus <= 1 && value.value >= 0.0, "formatted value");
    }
    c.expect(p.pdh.close_query(query.query) == 0, "close failed");
}

// The raw array of a wildcard counter: no buffer asks the size (PDH_MORE_DATA_CODE); a buffer one
// byte short is told the size again and left alone; a buffer of that size gets the items,
// each name pointing inside the buffer after the items.
void check_pdh_raw_array(const Platform& p, Environment& env, Check& c) {
    env.provide_counters();
    const PdhQueryResult query = p.pdh.open_query();
    if (!c.expect(query.status == 0 && query.query, "open returned " + hex(query.status))) return;
    const PdhCounterResult times = p.pdh.add_english_counter(query.query, PROCESSOR_TIMES_PATH);
    if (c.expect(times.status == 0 && times.counter, "processor times returned " + hex(times.status))) {
        (void)p.pdh.collect_query_data(query.query);
        p.kernel.sleep_ms(100);
        (void)p.pdh.collect_query_data(query.query);
        std::uint32_t size = 0;
        std::uint32_t count = 0;
        const std::uint32_t sizing = p.pdh.raw_counter_array(times.counter, size, count, nullptr);
        if (c.expect(sizing == PDH_MORE_DATA_CODE && size > sizeof(RawCounterItem),
                     "raw array sizing returned " + hex(sizing) + " and " + num(size) + " bytes")) {
            std::vector<std::uint64_t> words(size / 8 + 1, 0xEEEEEEEEEEEEEEEEULL);
            std::uint32_t short_size = size - 1;
            const std::uint32_t short_status = p.pdh.raw_counter_array(times.counter, short_size, count, words.data());
            c.expect(short_status == PDH_MORE_DATA_CODE && short_size >= size, "one byte short returned " + hex(short_status));
            c.expect(words[0] == 0xEEEEEEEEEEEEEEEEULL, "one byte short wrote into the buffer");
            std::uint32_t bytes = static_cast<std::uint32_t>(words.size() * 8);
            const std::uint32_t status = p.pdh.raw_counter_array(times.counter, bytes, count, words.data());
            c.expect(status == 0 && count >= 2, "raw array returned " + hex(status) + " with " + num(count) + " items");
            if (status == 0 && count >= 1) {
                const auto* items = reinterpret_cast<const RawCounterItem*>(words.data());
                const auto* begin = reinterpret_cast<const char*>(words.data());
                const auto* name = reinterpret_cast<const char*>(items[0].name);
                c.expect(name >= begin + count * sizeof(RawCounterItem) && name < begin + bytes,
                         "the first name does not lie after the items in the buffer");
                c.expect(items[0].cstatus <= 1, "first raw item status " + hex(items[0].cstatus));
            }
        }
    }
    c.expect(p.pdh.close_query(query.query) == 0, "close failed");
}

// "% Processor Utility" as the processor sampler reads it: two collections apart, a formatted
// double without the cap at 100, with valid or new data and not below 0 (it passes 100 while
// the processors run above their base frequency).
void check_pdh_processor_utility(const Platform& p, Environment& env, Check& c) {
    env.provide_counters();
    const PdhQueryResult query = p.pdh.open_query();
    if (!c.expect(query.status == 0 && query.query, "open returned " + hex(query.status))) return;
    const PdhCounterResult utility = p.pdh.add_english_counter(query.query, CPU_COUNTER_PATH);
    if (c.expect(utility.status == 0 && utility.counter, "adding it returned " + hex(utility.status))) {
        (void)p.pdh.collect_query_data(query.query);
        p.kernel.sleep_ms(200);
        c.expect(p.pdh.collect_query_data(query.query) == 0, "the second collection failed");
        const PdhFormattedDouble value = p.pdh.formatted_double(utility.counter, PDH_FMT_DOUBLE_FLAG | PDH_FMT_NOCAP100_FLAG);
        c.info("status=" + hex(value.status) + " cstatus=" + hex(value.cstatus) + " value=" + std::to_string(value.value));
        c.expect(value.status == 0 && value.cstatus <= PDH_CSTATUS_NEW_DATA_CODE,
                 "formatted status " + hex(value.status) + ", data status " + hex(value.cstatus));
        c.expect(value.value >= 0.0, "a load below 0: " + std::to_string(value.value));
    }
    c.expect(p.pdh.close_query(query.query) == 0, "close failed");
}

// The LUIDs D3DKMTEnumAdapters2 lists now (their handles closed again); none when it fails.
std::vector<Luid> listed_luids(const Platform& p) {
    std::uint32_t count = 0;
    if (p.kmt.enum_adapters2(count, {}) != STATUS_SUCCESS_CODE || count == 0) return {};
    std::vector<KmtAdapterEntry> entries(count);
    std::uint32_t filled = count;
    if (p.kmt.enum_adapters2(filled, entries) != STATUS_SUCCESS_CODE) return {};
    std::vector<Luid> luids;
    for (std::uint32_t i = 0; i < filled && i < count; ++i) {
        luids.push_back(entries[i].luid);
        (void)p.kmt.close_adapter(entries[i].handle);
    }
    return luids;
}

// An instance name inside the returned region: up to its NUL, or to the region's end.
std::u16string_view name_in_region(const char16_t* name, const char16_t* region_end) {
    const char16_t* end = std::find(name, region_end, u'\0');
    return {name, static_cast<std::size_t>(end - name)};
}

// The engine type, the text after "_engtype_" (such as "3D" or "VideoDecode"), as UTF-8.
std::string engine_type(std::u16string_view name) {
    constexpr std::u16string_view TOKEN = u"_engtype_";
    const std::size_t at = name.find(TOKEN);
    return at == std::u16string_view::npos ? std::string("?") : to_utf8(name.substr(at + TOKEN.size()));
}

// The "GPU Engine" running times as the engine sampler reads them: after two collections the
// raw array, every instance named in the layout parse_instance_name reads, naming adapters
// that D3DKMTEnumAdapters2 lists (the sampler matches engines to adapters by LUID). A machine
// whose adapters run no engine has no instance to look at.
void check_pdh_engine_counters(const Platform& p, Environment& env, Check& c) {
    env.provide_counters();
    env.provide_adapters();
    const std::vector<Luid> listed = listed_luids(p);
    const PdhQueryResult query = p.pdh.open_query();
    if (!c.expect(query.status == 0 && query.query, "open returned " + hex(query.status))) return;
    const PdhCounterResult engines = p.pdh.add_english_counter(query.query, ENGINE_COUNTER_PATH);
    if (c.expect(engines.status == 0 && engines.counter, "adding it returned " + hex(engines.status))) {
        (void)p.pdh.collect_query_data(query.query);
        p.kernel.sleep_ms(100);
        c.expect(p.pdh.collect_query_data(query.query) == 0, "the second collection failed");
        std::uint32_t size = 0;
        std::uint32_t count = 0;
        const std::uint32_t sizing = p.pdh.raw_counter_array(engines.counter, size, count, nullptr);
        std::vector<std::uint64_t> words(size / 8 + 64, 0);  // room for a few instances more
        std::uint32_t bytes = static_cast<std::uint32_t>(words.size() * 8);
        const std::uint32_t status =
            sizing == PDH_MORE_DATA_CODE ? p.pdh.raw_counter_array(engines.counter, bytes, count, words.data()) : sizing;
        c.info("sizing returned " + hex(sizing) + " and " + num(size) + " bytes; the array " + hex(status) + " with " +
               num(count) + " instances");
        if (status != 0 || count == 0) {
            if (status == 0 || status == PDH_CSTATUS_NO_INSTANCE_CODE || status == PDH_NO_DATA_CODE) {
                c.cannot_run("no \"GPU Engine\" instance (" + hex(status) + "): no graphics engine to read on this machine");
            } else {
                c.expect(false, "the raw array returned " + hex(status));
            }
        } else {
            std::uint32_t read = 0;
            std::uint32_t valid = 0;
            std::string unread;
            std::map<std::string, std::uint32_t> per_luid;  // instances per LUID, as text
            std::set<std::string> types;
            bool names_listed = false;
            const bool fits = decode_raw_counter_array(words, bytes, count, [&](const RawItemView& item, const char16_t* end) {
                const std::u16string_view name = name_in_region(item.name, end);
                if (item.cstatus <= PDH_CSTATUS_NEW_DATA_CODE) ++valid;
                const std::optional<EngineKey> key = parse_instance_name(name);
                if (!key) {
                    if (unread.empty()) unread = to_utf8(name);
                    return;
                }
                ++read;
                types.insert(engine_type(name));
                const Luid luid{key->luid_low, static_cast<std::int32_t>(key->luid_high)};
                ++per_luid[luid_text(luid)];
                names_listed = names_listed || std::find(listed.begin(), listed.end(), luid) != listed.end();
            });
            c.expect(fits, "the items do not fit the size returned");
            std::string luids;
            for (const auto& [luid, instances] : per_luid)
                luids += (luids.empty() ? "" : ", ") + luid + " (" + num(instances) + ")";
            std::string type_list;
            for (const std::string& type : types) type_list += (type_list.empty() ? "" : ", ") + type;
            c.info(num(count) + " instances, " + num(read) + " read as the program reads them, " + num(valid) +
                   " with valid data; adapters " + luids + "; engine types " + type_list);
            c.expect(read == count, num(count - read) + " instance names the program does not read, such as \"" + unread + "\"");
            if (listed.empty()) {
                c.info("D3DKMTEnumAdapters2 listed no adapter to match them with");
            } else {
                c.expect(read == 0 || names_listed, "no instance names an adapter that D3DKMTEnumAdapters2 lists");
            }
        }
    }
    c.expect(p.pdh.close_query(query.query) == 0, "close failed");
}

const ContractCheck PDH[] = {
    {"pdh_add_counter", &check_pdh_add_counter},
    {"pdh_program_counters", &check_pdh_program_counters,
     "Wine has neither \"% Processor Utility\" nor the \"GPU Engine\" counters", &check_pdh_program_counters_on_wine},
    {"pdh_formatted", &check_pdh_formatted},
    {"pdh_raw_array", &check_pdh_raw_array,
     "Wine's PdhGetRawCounterArrayW is a stub that ends the process (the program reaches it only after adding the "
     "GPU engine counter, which Wine refuses)"},
    {"pdh_processor_utility", &check_pdh_processor_utility, "Wine has no \"% Processor Utility\" counter"},
    {"pdh_engine_counters", &check_pdh_engine_counters, "Wine has no \"GPU Engine\" counters"},
};

// ---------------------------------------------------------------------------------------
// Kernel graphics.

// Enumeration with no array counts the adapters; a second one fills as many entries as it
// says, each with a handle that closes once.
void check_kmt_enumeration(const Platform& p, Environment& env, Check& c) {
    env.provide_adapters();
    std::uint32_t count = 0;
    const std::int32_t status = p.kmt.enum_adapters2(count, {});
    if (!c.expect(status == STATUS_SUCCESS_CODE && count >= 1,
                  "counting returned " + hex(static_cast<std::uint32_t>(status)) + " and " + num(count) + " adapters"))
        return;
    std::vector<KmtAdapterEntry> entries(count);
    std::uint32_t filled = count;
    c.expect(p.kmt.enum_adapters2(filled, entries) == STATUS_SUCCESS_CODE && filled >= 1 && filled <= count,
             "second enumeration");
    for (std::uint32_t i = 0; i < filled && i < count; ++i) {
        std::uint32_t type = 0;
        // The query first: the operands of + are not evaluated in a set order.
        const std::int32_t type_status = p.kmt.query_adapter_type(entries[i].handle, type);
        c.info("adapter type status=" + hex(static_cast<std::uint32_t>(type_status)) + " type=" + hex(type));
        c.expect(p.kmt.close_adapter(entries[i].handle) == STATUS_SUCCESS_CODE, "closing an enumerated adapter failed");
    }
}
// Wine 8.0 has no D3DKMTEnumAdapters2: the call fails and leaves the count alone.
void check_kmt_enumeration_on_wine(const Platform& p, Environment&, Check& c) {
    std::uint32_t count = 12345;
    const std::int32_t status = p.kmt.enum_adapters2(count, {});
    c.info("enum status=" + hex(static_cast<std::uint32_t>(status)) + " count=" + num(count));
    c.expect(status == STATUS_SUCCESS_CODE || count == 12345, "a failed enumeration changed the count");
}

// An array shorter than the adapters: the documentation does not settle the answer. Either
// STATUS_BUFFER_TOO_SMALL with no handle handed out (NumAdapters is then undefined, so the
// count is not looked at), or success with the array filled (each handle then to be closed).
void check_kmt_short_array(const Platform& p, Environment& env, Check& c) {
    env.provide_adapters();
    std::uint32_t count = 0;
    if (!c.expect(p.kmt.enum_adapters2(count, {}) == STATUS_SUCCESS_CODE, "counting failed")) return;
    if (count < 2) {
        c.cannot_run("it needs two adapters, and D3DKMTEnumAdapters2 lists " + num(count));
        return;
    }
    std::vector<KmtAdapterEntry> entries(count - 1);
    std::uint32_t given = count - 1;
    const std::int32_t status = p.kmt.enum_adapters2(given, entries);
    c.info("short array status=" + hex(static_cast<std::uint32_t>(status)) + " count=" + num(given));
    if (status == STATUS_SUCCESS_CODE) {
        c.expect(given <= count - 1, "success reported more entries than the array holds");
        for (std::uint32_t i = 0; i < given && i < entries.size(); ++i) (void)p.kmt.close_adapter(entries[i].handle);
    } else {
        c.expect(status == static_cast<std::int32_t>(0xC0000023),
                 "short array returned " + hex(static_cast<std::uint32_t>(status)));
        c.expect(std::none_of(entries.begin(), entries.end(),
                              [](const KmtAdapterEntry& entry) { return static_cast<bool>(entry.handle); }),
                 "a failed enumeration handed out a handle");
    }
}

// Queries on no adapter fail and leave their outputs as they were.
void check_kmt_no_adapter(const Platform& p, Environment&, Check& c) {
    std::uint32_t type = 0xDEADBEEF;
    c.expect(p.kmt.query_adapter_type(AdapterHandle{}, type) != STATUS_SUCCESS_CODE && type == 0xDEADBEEF, "adapter type");
    std::array<char16_t, ADAPTER_STRING_UNITS> text;
    text.fill(u'x');
    c.expect(p.kmt.query_adapter_string(AdapterHandle{}, text) != STATUS_SUCCESS_CODE && text[0] == u'x' && text[259] == u'x',
             "adapter string");
    std::uint64_t memory = 77;
    c.expect(p.kmt.query_dedicated_memory(AdapterHandle{}, memory) != STATUS_SUCCESS_CODE && memory == 77, "dedicated memory");
    c.expect(p.kmt.close_adapter(AdapterHandle{}) != STATUS_SUCCESS_CODE, "closing no adapter succeeded");
}

// Statistics for a LUID no adapter has fail and leave their outputs as they were.
void check_kmt_statistics_unknown_luid(const Platform& p, Environment&, Check& c) {
    const Luid nowhere{0xFFFFFFF0u, 0x7FFFFFF0};
    AdapterStatistics adapter{11, 22};
    const std::int32_t stats = p.kmt.query_adapter_statistics(nowhere, adapter);
    c.expect(stats != STATUS_SUCCESS_CODE && adapter.nb_segments == 11 && adapter.node_count == 22, "adapter statistics");
    std::int64_t running = -5;
    c.expect(p.kmt.query_node_running_time(nowhere, 0, running) != STATUS_SUCCESS_CODE && running == -5, "node statistics");
    SegmentStatistics segment{1, 2, 3};
    c.expect(p.kmt.query_segment_statistics(nowhere, 0, segment) != STATUS_SUCCESS_CODE && segment.commit_limit == 1 &&
                 segment.bytes_resident == 2 && segment.aperture == 3,
             "segment statistics");
}
// Wine answers every statistics query with success and writes nothing, so the zeroed
// record comes back: no nodes, no segments, nothing resident.
void check_kmt_statistics_unknown_luid_on_wine(const Platform& p, Environment&, Check& c) {
    const Luid nowhere{0xFFFFFFF0u, 0x7FFFFFF0};
    AdapterStatistics adapter{11, 22};
    const std::int32_t stats = p.kmt.query_adapter_statistics(nowhere, adapter);
    c.expect(stats == STATUS_SUCCESS_CODE && adapter.nb_segments == 0 && adapter.node_count == 0, "adapter statistics");
    std::int64_t running = -5;
    c.expect(p.kmt.query_node_running_time(nowhere, 0, running) == STATUS_SUCCESS_CODE && running == 0, "node statistics");
    SegmentStatistics segment{1, 2, 3};
    c.expect(p.kmt.query_segment_statistics(nowhere, 0, segment) == STATUS_SUCCESS_CODE && segment.commit_limit == 0 &&
                 segment.bytes_resident == 0,
             "segment statistics");
}

std::string mib(std::uint64_t bytes) { return num(static_cast<long long>(bytes >> 20)) + " MiB"; }

// Why the program leaves an adapter out, for a reader of the report.
std::string left_out_because(AdapterVerdict verdict) {
    switch (verdict) {
        case AdapterVerdict::Kept:
            break;
        case AdapterVerdict::SoftwareDevice:
            return "a software renderer (SoftwareDevice)";
        case AdapterVerdict::IndirectDisplay:
            return "an indirect display (IndirectDisplayDevice), such as a dock's or a virtual one";
        case AdapterVerdict::ComputeOnly:
            return "a compute-only device (ComputeOnly)";
        case AdapterVerdict::NoRender:
            return "a display-only adapter (no RenderSupported)";
        case AdapterVerdict::RepeatedLuid:
            return "its LUID is listed before";
        case AdapterVerdict::NoStatistics:
            return "its statistics do not answer";
        case AdapterVerdict::NoNode:
            return "its statistics report no node";
    }
    return "kept";
}

// Every adapter the program keeps of those D3DKMTEnumAdapters2 lists (judged by discovery's
// own rule, list_adapters) answers the statistics that discovery, the node sampler and the
// memory reading rely on: its node and segment counts, each node's running time (never going
// back over 100 ms), each segment's sizes. A listed adapter whose type passes must answer its
// statistics, or the program misses it; the others are named with the reason they are left out.
void check_kmt_adapter_statistics(const Platform& p, Environment& env, Check& c) {
    env.provide_adapters();
    const AdapterListing listing = list_adapters(p.kmt);
    if (!c.expect(listing.status == STATUS_SUCCESS_CODE && listing.counted >= 1,
                  "the enumeration returned " + hex(static_cast<std::uint32_t>(listing.status)) + " and counted " +
                      num(listing.counted) + " adapters"))
        return;
    struct Kept {
        std::string who;
        Luid luid;
        AdapterStatistics statistics;
        std::vector<std::int64_t> running;  // each node's first running time
    };
    std::vector<Kept> adapters;
    for (const ListedAdapter& listed : listing.entries) {
        const std::string who =
            "\"" + (listed.description.empty() ? std::string("?") : listed.description) + "\" " + luid_text(listed.luid);
        if (listed.verdict == AdapterVerdict::NoStatistics) {
            c.expect(false, who + ": adapter statistics returned " + hex(static_cast<std::uint32_t>(listed.statistics_status)));
            continue;
        }
        if (listed.verdict != AdapterVerdict::Kept) {
            const std::string type = listed.adapter_type ? hex(*listed.adapter_type) : std::string("?");
            c.info(who + ": left out by the program: " + left_out_because(listed.verdict) + ", type " + type);
            continue;
        }
        Kept adapter{who, listed.luid, listed.statistics, {}};
        for (std::uint32_t node = 0; node < adapter.statistics.node_count; ++node) {
            std::int64_t running = 0;
            const std::int32_t node_status = p.kmt.query_node_running_time(adapter.luid, node, running);
            c.expect(node_status == STATUS_SUCCESS_CODE && running >= 0, who + ": node " + num(node) + " returned " +
                                                                             hex(static_cast<std::uint32_t>(node_status)) +
                                                                             " and " + num(running));
            adapter.running.push_back(running);
        }
        adapters.push_back(std::move(adapter));
    }
    p.kernel.sleep_ms(100);
    for (const Kept& adapter : adapters) {
        const std::string& who = adapter.who;
        for (std::uint32_t node = 0; node < adapter.running.size(); ++node) {
            std::int64_t running = 0;
            (void)p.kmt.query_node_running_time(adapter.luid, node, running);
            c.expect(running >= adapter.running[node],
                     who + ": node " + num(node) + " went back from " + num(adapter.running[node]) + " to " + num(running));
        }
        std::string segments;
        for (std::uint32_t segment = 0; segment < adapter.statistics.nb_segments; ++segment) {
            SegmentStatistics sizes;
            const std::int32_t status = p.kmt.query_segment_statistics(adapter.luid, segment, sizes);
            c.expect(status == STATUS_SUCCESS_CODE,
                     who + ": segment " + num(segment) + " returned " + hex(static_cast<std::uint32_t>(status)));
            if (status == STATUS_SUCCESS_CODE) {
                segments += "; segment " + num(segment) + (sizes.aperture != 0 ? " aperture" : " dedicated") + " " +
                            mib(sizes.commit_limit) + ", " + mib(sizes.bytes_resident) + " resident";
            }
        }
        c.info(who + ": " + num(adapter.statistics.node_count) + " nodes, " + num(adapter.statistics.nb_segments) + " segments" +
               segments);
    }
    if (adapters.empty() && c.passed())
        c.cannot_run("the program keeps no adapter of the " + num(listing.entries.size()) + " listed");
}

const ContractCheck KMT[] = {
    {"kmt_enumeration", &check_kmt_enumeration, "Wine 8.0 has no D3DKMTEnumAdapters2", &check_kmt_enumeration_on_wine},
    {"kmt_short_array", &check_kmt_short_array, "Wine 8.0 has no D3DKMTEnumAdapters2"},
    {"kmt_no_adapter", &check_kmt_no_adapter},
    {"kmt_statistics_unknown_luid", &check_kmt_statistics_unknown_luid,
     "Wine answers every D3DKMTQueryStatistics with success and a zeroed record", &check_kmt_statistics_unknown_luid_on_wine},
    {"kmt_adapter_statistics", &check_kmt_adapter_statistics, "Wine 8.0 has no D3DKMTEnumAdapters2"},
};

}  // namespace

std::span<const ContractCheck> pdh_checks() { return PDH; }
std::span<const ContractCheck> kmt_checks() { return KMT; }

}  // namespace ondrivel::contract
