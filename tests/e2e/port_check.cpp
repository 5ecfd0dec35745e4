// Runs the port's contract (tests/contract) against the win32 backend on the real system
// (Windows, or Wine in the end-to-end harness) and prints one line per check that a script
// can assert on:
//
//   ok - <name>
//   not ok - <name>: <what went wrong>
//   exception - <name>: not on Wine: <reason>           (not run under Wine)
//   exception - <name>: not on Wine: <reason>; Wine's answer ok|not ok[: <what>]
//   # <name>: <information that is not a pass or fail, such as a status code>
//
// then "N passed, M failed, K exceptions", and exits 0 only when nothing failed.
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
//                                  "autostart=<0|1>" from autostart_enabled
//   port_check.exe --ui-texts      the UI language and the menu texts and tooltip the
//                                  program would use under it, "key=<utf-8>" a line
//   port_check.exe --write-stdout  writes a fixed UTF-8 text through write_standard_output;
//                                  exit code 0 when it reported success, 3 when not
#include "platform/win32/win32_platform.hpp"  // first: the port before the Windows headers

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/menu.hpp"
#include "app/settings.hpp"
#include "common/text.hpp"
#include "contract/contract.hpp"

namespace {

using namespace ondrivel;
using contract::ContractCheck;

bool running_under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

struct Tally {
    int passed = 0;
    int failed = 0;
    int exceptions = 0;
};

bool in_area(const ContractCheck& check, std::span<const ContractCheck> area) {
    return std::any_of(area.begin(), area.end(),
                       [&](const ContractCheck& other) { return std::strcmp(other.name, check.name) == 0; });
}

// Runs one check (or, under Wine, what its exception says) and prints its line.
void run_one(const ContractCheck& check, const Platform& platform, contract::Environment& env, bool doubled, Tally& tally) {
    contract::Check c;
    const bool doubled_area = doubled && (in_area(check, contract::kmt_checks()) || in_area(check, contract::pdh_checks()));
    const bool exception = env.wine && check.not_on_wine != nullptr && !doubled_area;
    if (exception && check.on_wine != nullptr)
        check.on_wine(platform, env, c);
    else if (!exception)
        check.run(platform, env, c);
    for (const std::string& note : c.notes()) std::printf("# %s: %s\n", check.name, note.c_str());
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
    } else if (c.passed()) {
        ++tally.passed;
        std::printf("ok - %s\n", check.name);
    } else {
        ++tally.failed;
        std::printf("not ok - %s: %s\n", check.name, c.failure().c_str());
    }
    std::fflush(stdout);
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
        return platform.kernel.write_standard_output("KESTRO Ondrivel 診断 ✓\n") ? 0 : 3;
    }

    const bool doubled = !names.empty() && names[0] == "--doubles";
    if (doubled) names.erase(names.begin());
    // On the real system the counters, adapters and clock are what the system has.
    contract::Environment env;
    env.wine = running_under_wine();
    env.executable_name = "port_check.exe";
    Tally tally;
    bool any_run = false;
    for (const ContractCheck& check : contract::all_checks()) {
        if (!names.empty() && std::find(names.begin(), names.end(), check.name) == names.end()) continue;
        any_run = true;
        run_one(check, platform, env, doubled, tally);
    }
    if (!any_run) {
        std::printf("not ok - no such check\n");
        return 1;
    }
    std::printf("%d passed, %d failed, %d exceptions\n", tally.passed, tally.failed, tally.exceptions);
    return tally.failed == 0 ? 0 : 1;
}
