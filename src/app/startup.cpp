#include "app/startup.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_actions.hpp"
#include "app/app_state.hpp"
#include "app/run_state.hpp"
#include "app/settings.hpp"
#include "app/window_procs.hpp"
#include "engines/readings.hpp"
#include "platform/constants.hpp"
#include "probe/probe.hpp"
#include "tray/tray.hpp"

namespace ondrivel {

namespace {

bool probe_requested(const std::vector<std::string>& arguments) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == PROBE_ARGUMENT) return true;
    }
    return false;
}

// Asks the running instance to show its strip. Its window may not exist yet (or any more);
// then there is nobody to ask. Answers whether there was.
bool hand_over(const Platform& platform) {
    const WindowHandle running = platform.user.find_window(CONTROL_CLASS);
    if (running) (void)platform.user.post_message(running, WM_APP_SHOW, 0, 0);
    return static_cast<bool>(running);
}

enum class InstanceClaim {
    Owner,       // this start owns the instance mutex: it is the instance
    HandedOver,  // a running instance was asked to show its strip: this start ends
    Alone,       // nobody answers and the mutex cannot be had: this start runs without it
};

// Who runs, given what creating the instance mutex (owned) gave.
InstanceClaim claim_instance(const Platform& platform, const MutexResult& created) {
    // No mutex at all: the name may be held by an object of another kind (CreateMutexW then
    // fails with ERROR_INVALID_HANDLE), so it cannot tell who runs. A running instance's
    // window still can; only without one does this start go on alone.
    if (!created.handle) return hand_over(platform) ? InstanceClaim::HandedOver : InstanceClaim::Alone;
    if (!created.already_exists) return InstanceClaim::Owner;
    // Made by someone else: a running instance (its window answers at once), one that is
    // starting or ending, or another program holding the name. Whoever gets the ownership, be
    // it released, abandoned or never taken, is the instance.
    if (hand_over(platform)) return InstanceClaim::HandedOver;
    for (std::uint32_t waited = 0; waited < INSTANCE_WAIT_LIMIT_MS; waited += INSTANCE_WAIT_SLICE_MS) {
        switch (platform.kernel.wait_for_mutex(created.handle, INSTANCE_WAIT_SLICE_MS)) {
            case MutexWait::Acquired:
            case MutexWait::Abandoned:
                return InstanceClaim::Owner;
            case MutexWait::TimedOut:
                break;
            case MutexWait::Failed:
                return InstanceClaim::Alone;
        }
        if (hand_over(platform)) return InstanceClaim::HandedOver;
    }
    return InstanceClaim::Alone;
}

}  // namespace

App build_app(const Platform& platform, WindowHandle control, WindowHandle strip_window) {
    Samplers samplers = open_samplers(platform, DiscoveryRetries::Planned);
    UniqueDc mem_dc(platform.gdi, platform.gdi.create_compatible_dc());
    const Corner corner = read_corner(platform);
    Readings readings = first_readings(platform, samplers);

    App app{
        .platform = platform,
        .samplers = std::move(samplers),
        .readings = std::move(readings),
        .strip = OverlaySurface{},
        .tray =
            TrayIcon{
                .hwnd = control, .icon = {}, .callback_message = WM_APP_TRAY, .icon_dpi = 0, .added = false, .version_4 = false},
        .control_hwnd = control,
        .overlay_hwnd = UniqueWindow(platform.user, strip_window),
        .power_notify = {},
        .corner = corner,
    };
    app.strip.mem_dc = std::move(mem_dc);
    return app;
}

void show_first(App& app) {
    relayout(app);
    add_icon(app);
    apply_run_state(app);
}

int run_program(const Platform& platform) {
    // The window procedures' context, registered with both classes: it outlives every message
    // the windows get from this thread (the App is torn down before it goes, step 14).
    WindowContext context{.platform = platform};
    Kernel& kernel = platform.kernel;
    User& user = platform.user;

    // Arguments first: "--probe" anywhere after the program's name, exactly.
    if (probe_requested(kernel.command_line_arguments())) return run_probe(platform);

    // Per-monitor DPI awareness, before any window exists.
    (void)user.set_dpi_awareness_per_monitor_v2();

    // One instance per logon session, the one that owns the mutex; a second start hands over
    // and ends.
    const MutexResult created = kernel.create_mutex(INSTANCE_MUTEX_NAME, true);
    UniqueMutex mutex(kernel, created.handle);
    const InstanceClaim claim = claim_instance(platform, created);
    if (claim == InstanceClaim::HandedOver) return 0;
    // After the handle, so that it goes first: ownership outlives a closed handle.
    MutexOwnership ownership;
    if (claim == InstanceClaim::Owner) ownership.reset(kernel, created.handle);

    // Execution-speed throttling (EcoQoS).
    (void)kernel.set_power_throttling_execution_speed();

    // Window classes, each handed the context; a failed registration shows as a failed
    // creation below.
    (void)user.register_class(CONTROL_CLASS, control_window_proc, &context);
    (void)user.register_class(OVERLAY_CLASS, overlay_window_proc, &context);

    // The shell's restart message, to add the icon again when the taskbar comes back.
    context.taskbar_created_msg = user.register_window_message(TASKBAR_CREATED_MESSAGE);

    // The windows. The control window is a real top-level window (not message-only): a
    // second instance finds it by class, and it receives broadcasts. Without both windows
    // the program ends silently; the process exit closes what was opened. The mutex's
    // ownership goes on the way out, so that a start meanwhile can take over.
    const WindowHandle control = user.create_window(0, CONTROL_CLASS, WINDOW_TITLE, WS_POPUP_STYLE);
    if (!control) {
        (void)mutex.release();
        return 0;
    }
    const WindowHandle strip_window = user.create_window(STRIP_EX_STYLE, OVERLAY_CLASS, WINDOW_TITLE, WS_POPUP_STYLE);
    if (!strip_window) {
        (void)mutex.release();
        return 0;
    }

    // Started elevated, the program would not hear the shell's restart nor a second start
    // from a normal prompt: both come from lower integrity. Those two are let through, and
    // nothing else; a system that refuses (or lacks the call) is no reason to stop.
    if (context.taskbar_created_msg != 0) (void)user.allow_message_from_lower_integrity(control, context.taskbar_created_msg);
    (void)user.allow_message_from_lower_integrity(control, WM_APP_SHOW);

    // The strip's window procedure hands its re-layout requests to the control window.
    context.control_window = control;

    // The App's parts, in order, into the holder.
    put_app(build_app(platform, control, strip_window));

    // First showing: strip laid out and drawn, icon added for its DPI, timer armed.
    (void)with_app(show_first);

    // Display-state notification, kept by the App when it is there to keep it.
    const PowerNotifyHandle notification = user.register_display_state_notification(control);
    const bool stored = with_app([&](App& app) { app.power_notify = UniquePowerNotify(user, notification); });
    if (!stored && notification) (void)user.unregister_power_notification(notification);

    // The message loop; WM_QUIT (0) and an error (-1) both end it, and so does the control
    // window's destruction: a modal loop that ran inside a message (the system's move loop,
    // say) may have taken the quit message, and nothing would come after it.
    Message message;
    while (!context.control_window_destroyed && user.get_message(message) > 0) {
        user.translate_message(message);
        (void)user.dispatch_message(message);
    }

    // The mutex goes, its ownership first, then an App still in the holder (the loop ended
    // without WM_DESTROY): here, while the context its strip's procedure uses is alive,
    // rather than at thread exit.
    ownership.reset();
    mutex.reset();
    if (std::optional<App> app = take_app()) teardown(*app);
    return 0;
}

}  // namespace ondrivel
