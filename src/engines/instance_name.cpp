#include "engines/instance_name.hpp"

#include "engines/instance_name_reader.hpp"

namespace ondrivel {

std::optional<EngineKey> parse_instance_name(std::u16string_view name) {
    const char16_t* stop = nullptr;
    return name_reading::parse_name<false>(name.data(), name.data() + name.size(), stop);
}

}  // namespace ondrivel
