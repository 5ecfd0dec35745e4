// Runs the port's contract (tests/contract) against the win32 backend on the real system
// (Windows, where it is the check kit a user runs, or Wine in the end-to-end harness). It
// first prints its version and commit, the system and the adapters and engine counter
// instances it sees ("# windows: ...", "# adapters: ...", "# adapter <i>: ...",
// "# engine instances: ..."), then one line per check that a script can assert on:
//
//   ok - <name>
//   ok - <name>: <figures>           (what a check measured, such as a cost or a load)
//   not ok - <name>: <what went wrong>
//   not run - <name>: <why>          (nothing to look at here, or, on a user's machine, a
//                                     check that would change the user's settings)
//   exception - <name>: not on Wine: <reason>           (not run under Wine)
//   exception - <name>: not on Wine: <reason>; Wine's answer ok|not ok[: <what>]
//   # <name>: <information that is not a pass or fail, such as a status code>
//
// then "N passed, M failed, K exceptions, L not run", and exits 0 only when nothing failed.
// It writes to the registry only under its scratch key, which it removes again (a failure
// when it cannot).
//
//   port_check.exe                 every check
//   port_check.exe <name>...       the named checks
//   port_check.exe --doubles [<name>...]
//                                  the same, with the kernel graphics and PDH areas served by
//                                  the Wine tests' doubles (tests/e2e/doubles), which behave as
//                                  Windows documents: those areas' checks run as on Windows
//   port_check.exe --list          the names
//   port_check.exe --print-args <arguments>...
//                                  prints command_line_arguments, one "arg[i]=<utf-8>" a line
//   port_check.exe --read-corner   prints "corner=<n>" from read_corner
//   port_check.exe --autostart on|off
//                                  set_autostart, then "path=<executable_path>" and
//                                  "autostart=<0|1>" from autostart_enabled (under Wine
//                                  only: it writes the user's Run value)
//   port_check.exe --ui-texts      the UI language and the menu texts and tooltip the
//                                  program would use under it, "key=<utf-8>" a line
//   port_check.exe --write-stdout  writes a fixed UTF-8 text through write_standard_output;
//                                  exit code 0 when written, 3 when the write failed, 4 when
//                                  there was no standard output
#include "platform/win32/win32_platform.hpp"  // first: the port before the Windows headers

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/menu.hpp"
#include "app/settings.hpp"
#include "build_commit.hpp"
#include "check_kit.hpp"
#include "common/text.hpp"
#include "contract/contract.hpp"
#include "version.hpp"

namespace {

using namespace ondrivel;
using contract::ContractCheck;

bool running_under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// A message sent from a thread of its own, as the system sends its notifications: this
// thread handles it while it waits for that thread (sent messages only, the queue stays).
struct CrossThreadSend {
    HWND window;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    LRESULT result = 0;
};
DWORD WINAPI send_message_thread(void* parameter) {
    auto& send = *static_cast<CrossThreadSend*>(parameter);
    send.result = SendMessageW(send.window, send.message, send.wparam, send.lparam);
    return 0;
}
std::intptr_t send_from_another_thread(WindowHandle window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    CrossThreadSend send{win32::hwnd(window), message, wparam, lparam};
    const HANDLE thread = CreateThread(nullptr, 0, &send_message_thread, &send, 0, nullptr);
    if (thread == nullptr) return 0;
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, 10'000, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
        MSG msg;
        (void)PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    CloseHandle(thread);
    return send.result;
}

struct Tally {
    int passed = 0;
    int failed = 0;
    int exceptions = 0;
    int not_run = 0;
};

bool in_area(const ContractCheck& check, std::span<const ContractCheck> area) {
    return std::any_of(area.begin(), area.end(),
                       [&](const ContractCheck& other) { return std::strcmp(other.name, check.name) == 0; });
}

// Runs one check (or, under Wine, what its exception says) and prints its line.
void run_one(const ContractCheck& check, const Platform& platform, contract::Environment& env, bool doubled, Tally& tally) {
    if (!env.wine && check.not_on_user_machine != nullptr) {
        ++tally.not_run;
        std::printf("not run - %s: %s\n", check.name, check.not_on_user_machine);
        std::fflush(stdout);
        return;
    }
    contract::Check c;
    const bool doubled_area = doubled && (in_area(check, contract::kmt_checks()) || in_area(check, contract::pdh_checks()) ||
                                          in_area(check, contract::gpu_checks()));
    const bool exception = env.wine && check.not_on_wine != nullptr && !doubled_area;
    if (exception && check.on_wine != nullptr)
        check.on_wine(platform, env, c);
    else if (!exception)
        check.run(platform, env, c);
    for (const std::string& note : c.notes()) std::printf("# %s: %s\n", check.name, note.c_str());
    // What a check measured goes on its ok line, and otherwise stays as a note.
    const bool figures_on_ok_line = !exception && c.passed() && c.ran();
    if (!c.figures().empty() && !figures_on_ok_line) std::printf("# %s: %s\n", check.name, c.figures().c_str());
    if (exception) {
        ++tally.exceptions;
        std::printf("exception - %s: not on Wine: %s", check.name, check.not_on_wine);
        if (check.on_wine != nullptr) {
            if (c.passed())
                std::printf("; Wine's answer ok");
            else
                std::printf("; Wine's answer not ok: %s", c.failure().c_str());
            if (!c.passed()) ++tally.failed;
        }
        std::printf("\n");
    } else if (c.passed() && !c.ran()) {
        ++tally.not_run;
        std::printf("not run - %s: %s\n", check.name, c.why_not_run().c_str());
    } else if (c.passed()) {
        ++tally.passed;
        if (c.figures().empty())
            std::printf("ok - %s\n", check.name);
        else
            std::printf("ok - %s: %s\n", check.name, c.figures().c_str());
    } else {
        ++tally.failed;
        std::printf("not ok - %s: %s\n", check.name, c.failure().c_str());
    }
    std::fflush(stdout);
}

// The system and its adapters, the checks (all, or the named ones), the removal of their
// scratch key and the closing count. On the real system the counters, adapters, display
// state and clock are what the system has.
int run_checks(const Platform& platform, const std::vector<std::string>& names, bool doubled) {
    std::printf("# %.*s check kit, commit %.*s: port_check.exe, the program's promises checked against this system\n",
                static_cast<int>(PROGRAM_TITLE.size()), PROGRAM_TITLE.data(), static_cast<int>(BUILD_COMMIT.size()),
                BUILD_COMMIT.data());
    check_kit::print_system();
    check_kit::print_adapters(platform);
    check_kit::print_engine_instances(platform);
    std::fflush(stdout);
    contract::Environment env;
    env.wine = running_under_wine();
    env.executable_name = "port_check.exe";
    env.message_source = [] { return check_kit::message_source(); };
    env.send_from_another_thread = &send_from_another_thread;
    const check_kit::ScratchKeyCleanup cleanup;
    Tally tally;
    bool any_run = false;
    for (const ContractCheck& check : contract::all_checks()) {
        if (!names.empty() && std::find(names.begin(), names.end(), check.name) == names.end()) continue;
        any_run = true;
        run_one(check, platform, env, doubled, tally);
    }
    std::string why;
    if (!cleanup.remove(why)) {
        ++tally.failed;
        std::printf("not ok - scratch key removed: HKEY_CURRENT_USER\\%s: %s\n", to_utf8(contract::SCRATCH_KEY).c_str(),
                    why.c_str());
    }
    if (!any_run) {
        std::printf("not ok - no such check\n");
        return 1;
    }
    std::printf("%d passed, %d failed, %d exceptions, %d not run\n", tally.passed, tally.failed, tally.exceptions, tally.not_run);
    std::fflush(stdout);
    check_kit::pause_if_console_is_own();
    return tally.failed == 0 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    static Win32Platform win32;  // outlives everything, as in the program
    const Platform& platform = win32.platform();
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) names.push_back(to_utf8(win32::view(argv[i])));

    if (!names.empty() && names[0] == "--list") {
        for (const ContractCheck& check : contract::all_checks()) std::printf("%s\n", check.name);
        return 0;
    }
    if (!names.empty() && names[0] == "--print-args") {
        const std::vector<std::string> arguments = platform.kernel.command_line_arguments();
        for (std::size_t i = 0; i < arguments.size(); ++i) std::printf("arg[%zu]=%s\n", i, arguments[i].c_str());
        return 0;
    }
    if (!names.empty() && names[0] == "--read-corner") {
        std::printf("corner=%d\n", static_cast<int>(read_corner(platform)));
        return 0;
    }
    if (names.size() == 2 && names[0] == "--autostart" && (names[1] == "on" || names[1] == "off")) {
        if (!running_under_wine()) {
            std::printf("--autostart writes the Run value of the user; it is for the Wine harness only\n");
            return 2;
        }
        set_autostart(platform, names[1] == "on");
        std::printf("path=%s\n", executable_path(platform).value_or("").c_str());
        std::printf("autostart=%d\n", autostart_enabled(platform) ? 1 : 0);
        return 0;
    }
    if (!names.empty() && names[0] == "--ui-texts") {
        const UiLanguage language = ui_language(platform.kernel);
        const MenuTexts& texts = menu_texts(language);
        std::printf("ui_language=%s\n", contract::hex(platform.kernel.user_default_ui_language()).c_str());
        std::printf("language=%s\n", language == UiLanguage::Japanese ? "Japanese" : "English");
        for (const auto& [name, text] :
             {std::pair{"show", texts.show}, std::pair{"position", texts.position}, std::pair{"bottom_right", texts.bottom_right},
              std::pair{"bottom_left", texts.bottom_left}, std::pair{"top_right", texts.top_right},
              std::pair{"top_left", texts.top_left}, std::pair{"start_with_windows", texts.start_with_windows},
              std::pair{"exit", texts.exit}}) {
            std::printf("%s=%.*s\n", name, static_cast<int>(text.size()), text.data());
        }
        // The tooltip's line feed as "\n", so that it stays one line of output.
        std::string tooltip;
        for (const char ch : tooltip_text(language)) tooltip += ch == '\n' ? std::string("\\n") : std::string(1, ch);
        std::printf("tooltip=%s\n", tooltip.c_str());
        return 0;
    }
    if (!names.empty() && names[0] == "--write-stdout") {
        std::fflush(stdout);
        switch (platform.kernel.write_standard_output("KESTRO Ondrivel 診断 ✓\n")) {
            case OutputWrite::Written:
                return 0;
            case OutputWrite::Failed:
                return 3;
            case OutputWrite::NoOutput:
                return 4;
        }
        return 5;
    }

    const bool doubled = !names.empty() && names[0] == "--doubles";
    if (doubled) names.erase(names.begin());
    return run_checks(platform, names, doubled);
}
