// A long random run of the whole program: random events of the user, the shell, the display
// and the hardware, and random operations failing once or for a while, with the invariants
// checked after every message and nothing left behind at the end. Seeded and reproducible:
// ONDRIVEL_SOAK_SEED picks the seed, ONDRIVEL_SOAK_TICKS the number of refresh ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/menu.hpp"
#include "app/startup.hpp"
#include "engines/cpu_sampler.hpp"
#include "engines/engine_sampler.hpp"
#include "platform/constants.hpp"
#include "robust/harness.hpp"

namespace ondrivel::robust {
namespace {

constexpr std::uint64_t DEFAULT_TICKS = 20'000;
constexpr std::uint64_t DEFAULT_SEED = 0x0D21'5EED'2024'0001;
constexpr std::uint64_t GIB = 1ULL << 30;
constexpr std::uint32_t EXTRA_LUID = 0xC3;
// Refresh ticks the program may miss while the strip is hidden or the display off: the run
// stops at this many steps per asked tick even if the refresh never came back.
constexpr std::uint64_t STEPS_PER_TICK_LIMIT = 4;

// Not made to fail at random: a failing GetMessage ends the message loop, and with it the
// run (the matrix covers it).
constexpr std::string_view NOT_FAILED_AT_RANDOM[] = {"User.get_message"};

std::uint64_t environment_number(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    return std::strtoull(text, nullptr, 0);
}

class Soak {
public:
    Soak(sim::SimWindows& sim, Watch& watch, std::uint64_t seed, std::uint64_t ticks)
        : sim_(sim), watch_(watch), rng_(seed), ticks_(ticks) {
        for (const std::string_view name : sim::SimWindows::operation_names()) {
            if (std::find(std::begin(NOT_FAILED_AT_RANDOM), std::end(NOT_FAILED_AT_RANDOM), name) ==
                std::end(NOT_FAILED_AT_RANDOM)) {
                faultable_.push_back(name);
            }
        }
        extra_ = sim::make_adapter(EXTRA_LUID, u"Example Remote Graphics", 2, 2 * GIB);
        sim.pdh.paths.at(std::u16string(ENGINE_COUNTER_PATH)).generator = engine_generator();
    }

    // One simulated second, then the next; at the end, Exit.
    void step() {
        ++steps;
        if (watch_.ticks >= ticks_ || steps >= ticks_ * STEPS_PER_TICK_LIMIT) {
            finish();
            return;
        }
        hardware_moves_on();
        if (chance(12)) random_event();
        // A hidden strip or a dark display gets the user's attention soon.
        if (sim_.user.timers.empty() && chance(10)) wake_up();
        if (chance(4)) random_fault();
        if (chance(1)) sim_.clear_faults();
        if (pending_taskbar_created_ > 0 && --pending_taskbar_created_ == 0) broadcast_taskbar_created(sim_, watch_.control());
        if (steps % 512 == 0) keep_memory_flat();
        if (const std::optional<TimePoint> due = sim_.next_timer_due()) {
            sim_.advance_to(*due);
        } else {
            sim_.advance_ms(1'000);
        }
        sim_.user.idle_script.push_back([this](sim::SimWindows&) { step(); });
    }

    std::uint64_t steps = 0;
    std::uint64_t events = 0;
    std::uint64_t faults = 0;
    ReleaseLedger ledger;

private:
    [[nodiscard]] std::uint64_t below(std::uint64_t n) { return rng_() % n; }
    [[nodiscard]] bool chance(std::uint64_t percent) { return below(100) < percent; }

    sim::RawGenerator engine_generator() {
        return [this](std::uint64_t collection, std::vector<sim::RawInstance>& out) {
            engine_instances(collection, out);
            if (extra_process_) {
                // A process that came and will go: its engines start at some running time.
                sim::RawInstance instance;
                instance.name = u"pid_7700_luid_0x00000000_0x000000A1_phys_0_eng_0_engtype_3D";
                instance.first_value = static_cast<std::int64_t>(collection) * 5'000'000;
                out.push_back(instance);
                sim::RawInstance odd;
                odd.name = u"pid_7700_luid_0x00000000_0x000000A1_phys_0_eng_x_engtype_3D";
                odd.cstatus = PDH_CSTATUS_INVALID_DATA_CODE;
                out.push_back(odd);
            }
        };
    }

    // Running times of every node grow a little every second, now and then jumping back.
    void hardware_moves_on() {
        for (sim::SimAdapter& adapter : sim_.kmt.adapters) {
            for (std::optional<std::int64_t>& time : adapter.node_running_times) {
                if (!time) continue;
                *time = chance(1) ? *time / 2 : *time + static_cast<std::int64_t>(below(10'000'001));
            }
        }
        std::deque<std::optional<SystemTimes>>& times = sim_.kernel.system_times;
        if (times.size() < 16) {
            const std::uint64_t busy = below(40'000'001);
            idle_ += 40'000'000 - busy;
            kernel_ += 40'000'000 - busy + busy / 3;
            user_ += busy - busy / 3;
            times.push_back(SystemTimes{idle_, kernel_, user_});
        }
    }

    void random_event() {
        ++events;
        const WindowHandle control = watch_.control();
        switch (below(24)) {
            case 0:
            case 1:
                post_icon_event(sim_, control, chance(50) ? NIN_SELECT_EVENT : NIN_KEYSELECT_EVENT);
                break;
            case 2:
                (void)sim_.post(control, WM_APP_SHOW, 0, 0);
                break;
            case 3: {
                static constexpr std::uint32_t DPIS[] = {96, 120, 144, 168, 192, 288};
                sim_.user.monitor.dpi = DPIS[below(std::size(DPIS))];
                (void)sim_.post(watch_.strip_window(), WM_DPICHANGED_MSG, 0, 0);
                break;
            }
            case 4:
                (void)sim_.post(control, WM_DISPLAYCHANGE_MSG, 32, 0);
                break;
            case 5: {
                const std::int32_t bottom = 1300 + static_cast<std::int32_t>(below(100));
                sim_.user.monitor.work_area = chance(90) ? Rect{0, 0, 2560, bottom} : Rect{};
                (void)sim_.post(control, WM_SETTINGCHANGE_MSG, chance(80) ? SPI_SETWORKAREA_ACTION : 0x44, 0);
                break;
            }
            case 6:
                sim_.shell_restart();
                watch_.shell_restarted();
                watch_.check("a shell restart");
                pending_taskbar_created_ = 1 + below(4);
                break;
            case 7:
            case 8: {
                static constexpr std::uint32_t CHOICES[] = {
                    0, CMD_SHOW, CMD_AUTOSTART, CMD_BOTTOM_RIGHT, CMD_BOTTOM_LEFT, CMD_TOP_RIGHT, CMD_TOP_LEFT};
                choose_from_menu(sim_, control, CHOICES[below(std::size(CHOICES))]);
                break;
            }
            case 9:
            case 10:
                (void)sim_.send_display_state(static_cast<std::uint32_t>(below(3)));
                watch_.check("a display-state change");
                break;
            case 11:
                (void)sim_.post(control, WM_POWERBROADCAST_MSG, PBT_APMRESUMEAUTOMATIC_EVENT, 0);
                break;
            case 12:
                change_adapters();
                break;
            case 13:
                change_adapter_statistics();
                break;
            case 14:
                change_engine_counter();
                break;
            case 15:
                change_cpu_counter();
                break;
            case 16:
                change_memory();
                break;
            case 17:
                (void)sim_.post(control, below(2) == 0 ? WM_TIMER_MSG : WM_NULL_MSG, 7, 0);
                break;
            case 18: {
                // Commands with noise in the high bits, Exit left for the end.
                static constexpr std::uintptr_t COMMANDS[] = {0,  CMD_SHOW, CMD_AUTOSTART, 4, 9, CMD_BOTTOM_LEFT, CMD_TOP_LEFT,
                                                              14, 0xFFFF};
                (void)sim_.post(control, WM_COMMAND_MSG, 0x10000 | COMMANDS[below(std::size(COMMANDS))], 0);
                break;
            }
            case 19:
                post_icon_event(sim_, control, static_cast<std::uint32_t>(0x200 + below(10)));
                break;
            case 20:
                extra_process_ = !extra_process_;
                break;
            default:
                break;  // quiet seconds
        }
    }

    void wake_up() {
        ++events;
        if (chance(50)) {
            (void)sim_.post(watch_.control(), WM_APP_SHOW, 0, 0);
        } else {
            (void)sim_.send_display_state(1);
            watch_.check("the display coming on");
        }
    }

    void change_adapters() {
        std::vector<sim::SimAdapter>& adapters = sim_.kmt.adapters;
        switch (below(5)) {
            case 0:
                if (adapters.size() > 1) adapters[1].enumerated = !adapters[1].enumerated;
                break;
            case 1: {
                const auto extra = std::find_if(adapters.begin(), adapters.end(),
                                                [](const sim::SimAdapter& a) { return a.luid.low_part == EXTRA_LUID; });
                if (extra == adapters.end()) {
                    adapters.push_back(extra_);
                } else {
                    adapters.erase(extra);
                }
                break;
            }
            case 2:
                adapters[0].description = chance(50) ? u"Example Graphics 5070 Ti" : u"  Example Graphics 5070 Ti SUPER  ";
                break;
            case 3:
                adapters[0].dedicated_memory = chance(50) ? 8 * GIB : 12 * GIB;
                break;
            default:
                sim_.kmt.fill_fewer = sim_.kmt.fill_fewer == 0 ? 1 : 0;
                break;
        }
        if (chance(50)) (void)sim_.post(watch_.control(), WM_DISPLAYCHANGE_MSG, 32, 0);
    }

    // Statistics queries that start or stop failing: five failing ticks in a row make the
    // program find its adapters again.
    void change_adapter_statistics() {
        sim::SimAdapter& adapter = sim_.kmt.adapters[below(sim_.kmt.adapters.size())];
        switch (below(3)) {
            case 0:
                adapter.statistics = adapter.statistics ? std::nullopt
                                                        : std::optional<AdapterStatistics>(AdapterStatistics{
                                                              static_cast<std::uint32_t>(adapter.segments.size()),
                                                              static_cast<std::uint32_t>(adapter.node_running_times.size())});
                break;
            case 1:
                if (!adapter.segments.empty()) {
                    auto& segment = adapter.segments[0];
                    segment = segment ? std::nullopt
                                      : std::optional<SegmentStatistics>(
                                            SegmentStatistics{adapter.dedicated_memory.value_or(GIB), below(GIB), 0});
                }
                break;
            default:
                if (!adapter.node_running_times.empty()) {
                    auto& node = adapter.node_running_times[below(adapter.node_running_times.size())];
                    node = node ? std::nullopt : std::optional<std::int64_t>(0);
                }
                break;
        }
    }

    void change_engine_counter() {
        const std::u16string path(ENGINE_COUNTER_PATH);
        const auto it = sim_.pdh.paths.find(path);
        if (it == sim_.pdh.paths.end()) {
            if (chance(50)) sim_.pdh.add_raw(path).generator = engine_generator();
            return;
        }
        sim::CounterDefinition& counter = it->second;
        switch (below(4)) {
            case 0:
                sim_.pdh.paths.erase(it);
                break;
            case 1: {
                static constexpr std::uint32_t STATUSES[] = {PDH_CSTATUS_NO_INSTANCE_CODE, PDH_NO_DATA_CODE,
                                                             PDH_CSTATUS_INVALID_DATA_CODE};
                const std::uint64_t n = 1 + below(7);
                for (std::uint64_t i = 0; i < n; ++i) counter.raw_status.push_back(STATUSES[below(std::size(STATUSES))]);
                break;
            }
            case 2:
                counter.grow_calls = static_cast<std::uint32_t>(below(4));
                counter.growth_bytes = 96;
                break;
            default:
                counter.raw_status.push_back(0);
                break;
        }
    }

    void change_cpu_counter() {
        const std::u16string path(CPU_COUNTER_PATH);
        const auto it = sim_.pdh.paths.find(path);
        if (it == sim_.pdh.paths.end()) {
            if (chance(30)) sim_.pdh.add_formatted(path, {sim::FormattedSample{PDH_OK, PDH_CSTATUS_VALID_DATA_CODE, 20.0}});
            return;
        }
        if (chance(25)) {
            sim_.pdh.paths.erase(it);
            return;
        }
        std::deque<sim::FormattedSample>& samples = it->second.formatted;
        const std::uint64_t n = 1 + below(6);
        for (std::uint64_t i = 0; i < n; ++i) {
            sim::FormattedSample sample;
            sample.value = static_cast<double>(below(1300)) / 10.0 - 10.0;
            if (chance(40)) sample.cstatus = PDH_CSTATUS_INVALID_DATA_CODE;
            samples.push_back(sample);
        }
    }

    void change_memory() {
        std::optional<MemoryStatus>& memory = sim_.kernel.memory;
        switch (below(3)) {
            case 0:
                memory = MemoryStatus{(16ULL << below(3)) * GIB, below(16) * GIB};
                break;
            case 1:
                memory = memory ? std::nullopt : std::optional<MemoryStatus>(MemoryStatus{32 * GIB, 20 * GIB});
                break;
            default:
                if (memory) memory->avail_phys = memory->total_phys + below(GIB);
                break;
        }
    }

    void random_fault() {
        ++faults;
        const std::string_view operation = faultable_[below(faultable_.size())];
        sim::FaultMode mode =
            chance(60) ? sim::FaultMode::once() : sim::FaultMode::times(static_cast<std::uint32_t>(2 + below(29)));
        sim_.fail(operation, mode.after(static_cast<std::uint32_t>(below(6))));
    }

    void keep_memory_flat() {
        ledger.absorb(sim_);
        sim_.user.layered_updates.clear();
        sim_.user.timer_sets.clear();
        sim_.user.popups.clear();
        sim_.user.foreground_calls.clear();
        sim_.user.topmost_calls.clear();
        sim_.shell.calls.clear();
    }

    // Faults end; the strip's last second; Exit from the menu, or as a plain command.
    void finish() {
        sim_.clear_faults();
        choose_from_menu(sim_, watch_.control(), CMD_EXIT);
        sim_.user.idle_script.push_back([this](sim::SimWindows& s) {
            const sim::SimWindow* control = s.window(watch_.control());
            if (control != nullptr && control->alive) (void)s.post(watch_.control(), WM_COMMAND_MSG, CMD_EXIT, 0);
        });
    }

    sim::SimWindows& sim_;
    Watch& watch_;
    std::mt19937_64 rng_;
    std::uint64_t ticks_;
    std::vector<std::string_view> faultable_;
    sim::SimAdapter extra_;
    bool extra_process_ = false;
    std::uint64_t pending_taskbar_created_ = 0;
    std::uint64_t idle_ = 0;
    std::uint64_t kernel_ = 0;
    std::uint64_t user_ = 0;
};

TEST(Soak, RandomEventsAndFaultsKeepEveryInvariant) {
    const std::uint64_t ticks = environment_number("ONDRIVEL_SOAK_TICKS", DEFAULT_TICKS);
    const std::uint64_t seed = environment_number("ONDRIVEL_SOAK_SEED", DEFAULT_SEED);
    std::printf("[ soak     ] seed 0x%016" PRIx64 " (ONDRIVEL_SOAK_SEED=0x%016" PRIx64 " repeats it), %" PRIu64 " ticks\n", seed,
                seed, ticks);

    sim::SimWindows sim;
    set_up_machine(sim);
    Watch watch(sim);
    Soak soak(sim, watch, seed, ticks);
    sim.user.idle_script.push_back([&](sim::SimWindows&) { soak.step(); });

    const int code = run_on_own_thread([&] { return run_program(watch.platform()); });
    const std::vector<std::string> left = end_of_run_problems(sim, watch, soak.ledger);

    std::printf("[ soak     ] %" PRIu64 " steps, %zu refresh ticks, %zu messages, %" PRIu64 " events, %" PRIu64 " faults armed\n",
                soak.steps, watch.ticks, watch.messages, soak.events, soak.faults);
    EXPECT_EQ(code, 0);
    EXPECT_GE(watch.ticks, ticks) << "the refresh did not keep going";
    EXPECT_EQ(watch.violation_count, 0U) << ::testing::PrintToString(watch.violations);
    EXPECT_EQ(left, std::vector<std::string>{});
    EXPECT_EQ(sim.user.idle_exhausted, 0U) << "Exit did not end the program";
}

}  // namespace
}  // namespace ondrivel::robust
