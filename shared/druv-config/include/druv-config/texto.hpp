// Small text helpers shared by the configuration library.
#pragma once

#include <string>
#include <string_view>

namespace druv_config {

// Renders a text as a double-quoted literal with backslash escapes, the way
// paths appear in diagnostics.
std::string citar(std::string_view text);

}  // namespace druv_config
