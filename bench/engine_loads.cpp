// One tick of the engine-counter method at 200, 2,000 and 20,000 counter instances:
// - BM_SampleEngineLoads: over the simulated Windows, the whole tick;
// - BM_SimRawCounterArray: the simulated PDH's share of that tick (collection and array),
//   alone;
// - BM_ProgramOnly: the same tick over a simulated PDH whose array costs next to nothing
//   (written once, afterwards only the running times that changed), so what it measures
//   is the program's own work. The simulated PDH copies every name twice per tick, which
//   also pushes the program's data out of the caches; the first two do not add up exactly.
//
// Counters: ns_per_instance (time of one tick / instances), allocs_per_tick (heap
// allocations per tick, counted by the replaced global operator new).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "adapters/adapters.hpp"
#include "engines/engine_sampler.hpp"
#include "engines/gpu_sampler.hpp"
#include "platform/raw_counter_array.hpp"
#include "platform/sim/sim.hpp"

#include "support/allocation_counter.hpp"

using ondrivel::bench::allocations;

namespace {

using namespace ondrivel;

constexpr std::uint32_t ADAPTER_LUIDS[] = {0x0000D1A2, 0x0000E3B4, 0x00011C06};
constexpr std::int64_t SECOND = 10'000'000;
constexpr std::size_t BUSY_EVERY = 50;  // one instance in 50 runs work; the rest idle

// A system with three adapters and `count` engine instances: processes with ten engines
// each on one adapter, listed in a fixed but unsorted order (as PDH lists them, by its own
// bookkeeping and not by number).
struct Machine {
    sim::SimWindows sim;
    GpuSampler gpu;
    sim::CounterDefinition* counter = nullptr;

    explicit Machine(std::size_t count) {
        sim.logging = false;
        for (const std::uint32_t luid : ADAPTER_LUIDS) {
            sim.kmt.adapters.push_back(sim::make_adapter(luid, u"NVIDIA GeForce RTX 4070", 8, 8ULL << 30));
            sim.kmt.adapters.back().type = 0x1;
        }
        std::vector<sim::RawInstance> instances;
        instances.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const auto process = static_cast<std::uint32_t>(i / 10);
            instances.push_back(
                {sim::engine_instance_name(1000 + 4 * process, ADAPTER_LUIDS[process % 3], static_cast<std::uint32_t>(i % 10)),
                 PDH_CSTATUS_VALID_DATA_CODE, 1'000'000});
        }
        std::mt19937 shuffle(12345);
        std::shuffle(instances.begin(), instances.end(), shuffle);
        counter = &sim.pdh.add_raw(ENGINE_COUNTER_PATH, std::move(instances));
        gpu.adapters = discover_adapters(sim.platform().kmt);
        gpu.engine = open_engine_sampler(sim.platform());
    }
    ~Machine() { close_gpu_sampler(gpu); }

    // One second passes; the busy instances ran for part of it.
    void next_second() {
        sim.advance_ns(1'000'000'000);
        for (std::size_t i = 0; i < counter->instances.size(); i += BUSY_EVERY) counter->instances[i].first_value += SECOND / 7;
    }
};

// Makes the machine's engine counter answer with next to no work of the system's: the array
// is written into the caller's buffer once; afterwards, while the caller passes the same
// buffer, only the running times of the busy instances are rewritten. The instances leave
// the simulated PDH, which then lays out nothing per collection.
class ReplayedArray {
public:
    explicit ReplayedArray(sim::CounterDefinition& counter) {
        for (const sim::RawInstance& instance : counter.instances) {
            RawCounterItem item{};
            item.cstatus = PDH_CSTATUS_VALID_DATA_CODE;
            item.first_value = instance.first_value;
            array_.add(instance.name, item);
        }
        counter.instances.clear();
        counter.answer = [this](std::uint32_t& size, std::uint32_t& count, std::uint64_t* buffer) {
            return answer(size, count, buffer);
        };
    }
    ReplayedArray(const ReplayedArray&) = delete;
    ReplayedArray& operator=(const ReplayedArray&) = delete;

    void next_second() {
        for (std::size_t i = 0; i < array_.items.size(); i += BUSY_EVERY) array_.items[i].first_value += SECOND / 7;
    }

private:
    std::uint32_t answer(std::uint32_t& size, std::uint32_t& count, std::uint64_t* buffer) {
        const std::size_t needed = array_.byte_size();
        if (size < needed) {
            size = static_cast<std::uint32_t>(needed);
            return PDH_MORE_DATA_CODE;
        }
        if (buffer != written_to_) {
            encode_raw_counter_array(array_, buffer);
            written_to_ = buffer;
        } else {
            auto* bytes = reinterpret_cast<unsigned char*>(buffer);
            for (std::size_t i = 0; i < array_.items.size(); i += BUSY_EVERY) {
                std::memcpy(bytes + i * sizeof(RawCounterItem) + offsetof(RawCounterItem, first_value),
                            &array_.items[i].first_value, sizeof(std::int64_t));
            }
        }
        size = static_cast<std::uint32_t>(needed);
        count = static_cast<std::uint32_t>(array_.items.size());
        return PDH_OK;
    }

    RawCounterArray array_;
    const std::uint64_t* written_to_ = nullptr;
};

void report(benchmark::State& state, std::size_t count, std::uint64_t allocs) {
    state.counters["instances"] = static_cast<double>(count);
    state.counters["ns_per_instance"] = benchmark::Counter(
        static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_tick"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
}

// The whole tick: PDH collection and array (simulated), parsing, sorting, matching, loads.
void BM_SampleEngineLoads(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    Machine machine(count);
    if (!machine.gpu.engine) {
        state.SkipWithError("the engine sampler did not open");
        return;
    }
    // Let every buffer reach its size before measuring.
    for (int i = 0; i < 3; ++i) {
        machine.next_second();
        benchmark::DoNotOptimize(sample_engine_loads(machine.sim.platform(), machine.gpu));
    }
    std::uint64_t allocs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        machine.next_second();
        const std::uint64_t before = allocations.load();
        state.ResumeTiming();
        std::vector<std::optional<double>> loads = sample_engine_loads(machine.sim.platform(), machine.gpu);
        benchmark::DoNotOptimize(loads.data());
        allocs += allocations.load() - before;
        if (!loads[0]) state.SkipWithError("no load measured");
    }
    report(state, count, allocs);
}

// The simulated PDH alone: the collection and the raw array copied into a buffer that fits.
void BM_SimRawCounterArray(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    Machine machine(count);
    EngineSampler& engine = *machine.gpu.engine;
    std::vector<std::uint64_t> buffer(engine.raw_buffer.size() + 1024);
    std::uint64_t allocs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        machine.next_second();
        const std::uint64_t before = allocations.load();
        state.ResumeTiming();
        (void)machine.sim.collect_query_data(engine.pdh_query.get());
        std::uint32_t size = static_cast<std::uint32_t>(buffer.size() * 8);
        std::uint32_t items = 0;
        const std::uint32_t status = machine.sim.raw_counter_array(engine.pdh_counter, size, items, buffer.data());
        benchmark::DoNotOptimize(buffer.data());
        allocs += allocations.load() - before;
        if (status != PDH_OK || items != count) state.SkipWithError("the simulated array did not fit");
    }
    report(state, count, allocs);
}

// The tick over a replayed array: the program's work alone.
void BM_ProgramOnly(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    Machine machine(count);
    ReplayedArray replay(*machine.counter);
    sim::SimWindows& s = machine.sim;
    close_gpu_sampler(machine.gpu);
    machine.gpu.adapters = discover_adapters(s.platform().kmt);
    machine.gpu.engine = open_engine_sampler(s.platform());
    for (int i = 0; i < 3; ++i) {
        s.advance_ns(1'000'000'000);
        replay.next_second();
        benchmark::DoNotOptimize(sample_engine_loads(s.platform(), machine.gpu));
    }
    std::uint64_t allocs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.advance_ns(1'000'000'000);
        replay.next_second();
        const std::uint64_t before = allocations.load();
        state.ResumeTiming();
        std::vector<std::optional<double>> loads = sample_engine_loads(s.platform(), machine.gpu);
        benchmark::DoNotOptimize(loads.data());
        allocs += allocations.load() - before;
        if (!loads[0]) state.SkipWithError("no load measured");
    }
    close_gpu_sampler(machine.gpu);
    report(state, count, allocs);
}

BENCHMARK(BM_SampleEngineLoads)->Arg(200)->Arg(2'000)->Arg(20'000);
BENCHMARK(BM_SimRawCounterArray)->Arg(200)->Arg(2'000)->Arg(20'000);
BENCHMARK(BM_ProgramOnly)->Arg(200)->Arg(2'000)->Arg(20'000);

}  // namespace

BENCHMARK_MAIN();
