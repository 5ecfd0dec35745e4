// The program's two ways of reading an adapter's load, each as the program computes it, against
// each other on the machine's own adapters: the node method (the kernel graphics statistics'
// running time of each node, read in 100-ns units) and the engine method (the "GPU Engine"
// counters' running time, documented in 100-ns units). Whether they agree settles the unit of
// the nodes' running time, which only a busy adapter can tell; what each read costs, and how
// far apart the two loads are second by second, is what a machine here cannot measure.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "common/format.hpp"
#include "contract/contract.hpp"
#include "engines/gpu_sampler.hpp"
#include "probe/probe.hpp"

namespace ondrivel::contract {
namespace {

// An adapter is busy enough to tell when the busier method reads at least this much: at 5%
// a tenfold error still leaves more than the tolerance between the two.
constexpr double BUSY_ENOUGH_PERCENT = 5.0;
// The two agree when they are at most this many points apart, or this share of the busier
// load, whichever is more.
constexpr double AGREEMENT_POINTS = 2.0;
constexpr double AGREEMENT_SHARE = 0.25;
constexpr std::uint32_t COMPARISON_SECONDS = 3;
constexpr std::size_t COST_READS = 10;

std::string quoted(const GpuAdapter& adapter) { return "\"" + adapter.name + "\""; }

// The machine's counters and adapters, and the samplers opened on them as the program opens
// them (the probe's way, without retries); closed at the end.
struct Comparison {
    Comparison(const Platform& p, Environment& env) : platform(p), gpu(opened(p, env)) {}
    ~Comparison() { close_gpu_sampler(gpu); }
    Comparison(const Comparison&) = delete;
    Comparison& operator=(const Comparison&) = delete;

    // False, with the check not run and why, when there is nothing to compare. Otherwise each
    // adapter's nodes take their reference (the engine sampler took its own as it opened).
    bool ready(Check& c) {
        if (gpu.adapters.empty()) {
            c.cannot_run("the program keeps no adapter here");
            return false;
        }
        if (!gpu.engine) {
            c.cannot_run("the \"GPU Engine\" counters could not be opened: the program reads by nodes alone here");
            return false;
        }
        for (GpuAdapter& adapter : gpu.adapters) {
            c.expect(sample_nodes(platform, adapter).kind != NodeResult::Kind::Failed, quoted(adapter) + ": a node query failed");
        }
        return true;
    }

    const Platform& platform;
    GpuSampler gpu;

private:
    static GpuSampler opened(const Platform& p, Environment& env) {
        env.provide_counters();
        env.provide_adapters();
        return open_gpu_sampler(p, DiscoveryRetries::Never);
    }
};

std::string percent(double value) { return format_fixed(value, 1) + "%"; }

// How the two loads differ as a factor, the larger against the smaller.
std::string factor_text(double nodes, double engines) {
    if (nodes <= 0.0) return "the node method read nothing";
    if (engines <= 0.0) return "the engine method read nothing";
    if (engines >= nodes) return "the engine method reads " + format_fixed(engines / nodes, 2) + " times the node method";
    return "the node method reads " + format_fixed(nodes / engines, 2) + " times the engine method";
}

// Each adapter's busiest node and busiest engine over the same seconds: busy adapters must
// read alike by both, or the factor between them shows which unit the nodes count in.
void check_gpu_node_time_unit(const Platform& p, Environment& env, Check& c) {
    Comparison comparison(p, env);
    if (!comparison.ready(c)) return;
    GpuSampler& gpu = comparison.gpu;
    p.kernel.sleep_ms(COMPARISON_SECONDS * 1000);
    const std::vector<std::optional<double>> engines = sample_engine_loads(p, gpu);
    std::string figures;
    bool any_busy = false;
    for (std::size_t i = 0; i < gpu.adapters.size(); ++i) {
        GpuAdapter& adapter = gpu.adapters[i];
        const NodeResult nodes = sample_nodes(p, adapter);
        if (!c.expect(i < engines.size() && engines[i].has_value(),
                      quoted(adapter) + ": the engine counters gave no load (their collection failed)") ||
            !c.expect(nodes.kind == NodeResult::Kind::Measured, quoted(adapter) + ": the node method gave no load"))
            continue;
        const double engine = *engines[i];
        const double busier = std::max(nodes.load, engine);
        std::string seen = quoted(adapter) + " nodes " + percent(nodes.load) + ", engines " + percent(engine);
        if (busier < BUSY_ENOUGH_PERCENT) {
            seen += " (idle)";
        } else {
            any_busy = true;
            const bool agree = std::abs(nodes.load - engine) <= std::max(AGREEMENT_POINTS, AGREEMENT_SHARE * busier);
            c.expect(agree, quoted(adapter) + ": over " + num(COMPARISON_SECONDS) + " s the node method read " +
                                percent(nodes.load) + " and the engine method " + percent(engine) + ": " +
                                factor_text(nodes.load, engine));
            seen += " (" + factor_text(nodes.load, engine) + ")";
        }
        figures += (figures.empty() ? "" : "; ") + seen;
    }
    if (!any_busy) {
        c.cannot_run("every adapter was idle over " + num(COMPARISON_SECONDS) + " s (both methods under " +
                     percent(BUSY_ENOUGH_PERCENT) + "): play a video or a game while the kit runs");
    }
    c.report_figures("over " + num(COMPARISON_SECONDS) + " s, " + figures + "; busy from " + percent(BUSY_ENOUGH_PERCENT) +
                     ", agreeing within " + format_fixed(AGREEMENT_POINTS, 0) + " points or " +
                     format_fixed(AGREEMENT_SHARE * 100.0, 0) + "%");
}

// The median (of an even count, the mean of the two middle values) and the maximum.
struct Spread {
    double median = 0.0;
    double maximum = 0.0;
};

Spread spread_of(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    const double median = values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
    return {median, values.back()};
}

// What one method's reads cost: in µs of thread cycles at 3 GHz, as the probe prints them
// (absent where the cycle counter did not answer), and in µs of wall time.
struct ReadCosts {
    std::vector<double> cycles;
    std::vector<double> wall;
    bool cycles_failed = false;

    void add(std::optional<std::uint64_t> cycles_from, std::optional<std::uint64_t> cycles_to, TimePoint from, TimePoint to) {
        if (const std::optional<std::uint64_t> us = cycles_to_microseconds(cycles_from, cycles_to))
            cycles.push_back(static_cast<double>(*us));
        else
            cycles_failed = true;
        wall.push_back(static_cast<double>(elapsed_ns(from, to) / 1000));
    }
};

std::string median_and_max(const Spread& spread, int precision) {
    return format_fixed(spread.median, precision) + " median, " + format_fixed(spread.maximum, precision) + " max";
}

std::string costs_text(const ReadCosts& costs) {
    const std::string cycles =
        costs.cycles_failed ? "-- µs (no thread cycle count)" : median_and_max(spread_of(costs.cycles), 0) + " µs";
    return cycles + " (wall " + median_and_max(spread_of(costs.wall), 0) + " µs)";
}

// Ten one-second reads by each method as the program makes them: the engine method's read is
// one collection of every "GPU Engine" instance for all adapters, the node method's one query
// per node of every adapter. Their costs, the number of instances, and how far apart the two
// loads were each second.
void check_gpu_method_costs(const Platform& p, Environment& env, Check& c) {
    Comparison comparison(p, env);
    if (!comparison.ready(c)) return;
    GpuSampler& gpu = comparison.gpu;
    Kernel& kernel = p.kernel;
    ReadCosts engine_costs;
    ReadCosts node_costs;
    std::vector<double> instances;
    std::vector<std::vector<double>> apart(gpu.adapters.size());
    std::size_t engine_misses = 0;
    std::size_t node_misses = 0;
    std::vector<std::optional<double>> node_loads(gpu.adapters.size());
    for (std::size_t read = 0; read < COST_READS; ++read) {
        kernel.sleep_ms(1000);
        const TimePoint engine_start = kernel.monotonic_now();
        const std::optional<std::uint64_t> engine_from = kernel.thread_cycle_time();
        const std::vector<std::optional<double>> engine_loads = sample_engine_loads(p, gpu);
        const std::optional<std::uint64_t> engine_to = kernel.thread_cycle_time();
        const TimePoint engine_end = kernel.monotonic_now();
        if (!gpu.engine) break;  // dropped after failing collections: nothing more to measure
        engine_costs.add(engine_from, engine_to, engine_start, engine_end);
        instances.push_back(static_cast<double>(gpu.engine->previous.size()));

        const TimePoint nodes_start = kernel.monotonic_now();
        const std::optional<std::uint64_t> nodes_from = kernel.thread_cycle_time();
        for (std::size_t i = 0; i < gpu.adapters.size(); ++i) {
            const NodeResult result = sample_nodes(p, gpu.adapters[i]);
            node_loads[i] = result.kind == NodeResult::Kind::Measured ? std::optional<double>(result.load) : std::nullopt;
        }
        const std::optional<std::uint64_t> nodes_to = kernel.thread_cycle_time();
        node_costs.add(nodes_from, nodes_to, nodes_start, kernel.monotonic_now());

        for (std::size_t i = 0; i < gpu.adapters.size(); ++i) {
            const bool engine_read = i < engine_loads.size() && engine_loads[i].has_value();
            engine_misses += engine_read ? 0 : 1;
            node_misses += node_loads[i] ? 0 : 1;
            if (engine_read && node_loads[i]) apart[i].push_back(std::abs(*engine_loads[i] - *node_loads[i]));
        }
    }
    std::string figures = num(static_cast<long long>(engine_costs.wall.size())) + " reads of 1 s; engines " +
                          costs_text(engine_costs) + " over " + median_and_max(spread_of(instances), 0) + " instances; nodes " +
                          costs_text(node_costs);
    for (std::size_t i = 0; i < gpu.adapters.size(); ++i) {
        figures += "; " + quoted(gpu.adapters[i]) + " ";
        figures += apart[i].empty() ? "never read by both" : median_and_max(spread_of(apart[i]), 1) + " points apart";
    }
    c.report_figures(figures);
    c.expect(engine_costs.wall.size() == COST_READS, "the engine counters were dropped after failing collections");
    c.expect(engine_misses == 0, num(static_cast<long long>(engine_misses)) + " engine loads were not read");
    c.expect(node_misses == 0, num(static_cast<long long>(node_misses)) + " node loads were not read");
}

constexpr const char* NOT_ON_WINE = "Wine 8.0 has no D3DKMTEnumAdapters2 and no \"GPU Engine\" counters";

const ContractCheck GPU[] = {
    {"gpu_node_time_unit", &check_gpu_node_time_unit, NOT_ON_WINE},
    {"gpu_method_costs", &check_gpu_method_costs, NOT_ON_WINE},
};

}  // namespace

std::span<const ContractCheck> gpu_checks() { return GPU; }

}  // namespace ondrivel::contract
