#pragma once
// (internal) The engine counter's raw array: fetched from PDH into the sampler's kept
// buffer, and its items read as samples.
#include <cstdint>
#include <vector>

#include "engines/engine_sample.hpp"
#include "platform/pdh.hpp"
#include "platform/platform.hpp"

namespace ondrivel {

// How the last raw-array call of one collection ended.
struct RawArrayFetch {
    bool answered = false;             // false: the buffer was still too small after the last call
    std::uint32_t status = 0;          // the last call's status
    std::uint32_t returned_bytes = 0;  // the size PDH returned
    std::uint32_t item_count = 0;
    bool with_buffer = false;  // the last call passed the buffer (it was no size query)
};

// The kept buffer first. When it is too small, PDH answers PDH_MORE_DATA_CODE with a size that
// must not be relied on, or on some releases PDH_INVALID_ARGUMENT_CODE; only a size of 0 (and
// no buffer) is answered with the size needed. So then: ask with 0, grow to that answer
// plus slack, so that a few new instances fit next time, and fetch again; three calls at most.
[[nodiscard]] RawArrayFetch fetch_raw_counter_array(const Platform& platform, PdhCounterHandle counter,
                                                    std::vector<std::uint64_t>& buffer);

// Appends the samples of the items PDH returned, trusting the array only as far as the
// returned size and the buffer agree. False when the item array itself does not fit.
[[nodiscard]] bool append_engine_samples(const std::vector<std::uint64_t>& buffer, std::uint32_t returned_bytes,
                                         std::uint32_t item_count, std::vector<EngineSample>& out);

}  // namespace ondrivel
