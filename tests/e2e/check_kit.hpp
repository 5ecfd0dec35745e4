#pragma once
// What port_check.exe adds around the contract when it runs as the check kit on a user's
// machine: the system and the adapters it saw, how a sent message was sent, the removal of
// the checks' scratch key, and a pause when its console window is its own.
#include <string>

#include "platform/platform.hpp"

namespace ondrivel::check_kit {

// "# windows: ..." with the version and build as RtlGetVersion reports them (not the
// compatibility answer of GetVersionEx), the update revision and release name from the
// registry, and "# wine: ..." when the system is Wine.
void print_system();

// "# adapters: ..." with what D3DKMTEnumAdapters2 lists and what the program's discovery
// keeps, then one "# adapter <i>: ..." line per kept adapter: name, LUID, kind, type bits,
// nodes, segments, dedicated memory and the strip's caption.
void print_adapters(const Platform& platform);

// "# engine instances: <n> ..." with the number of "GPU Engine" instances the program's engine
// sampler reads as it opens, or why there are none to read.
void print_engine_instances(const Platform& platform);

// InSendMessageEx(NULL) for the message being handled, as "InSendMessageEx 0x...: <flags>".
[[nodiscard]] std::string message_source();

// The checks write only under their scratch key (contract::SCRATCH_KEY). Made before the
// checks run, it notes whether the key's parent "Software\KESTRO" existed; `remove` deletes
// the scratch key and its values, and the parent too when the checks created it and it is
// empty. False, with the reason, when a key they made is still there.
class ScratchKeyCleanup {
public:
    ScratchKeyCleanup();
    [[nodiscard]] bool remove(std::string& why) const;

private:
    bool parent_existed_ = true;
};

// When this process is the only one on its console (started by a double click, so the
// window closes as it ends), waits for Enter so that the output can be read.
void pause_if_console_is_own();

}  // namespace ondrivel::check_kit
