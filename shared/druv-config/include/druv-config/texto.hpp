// Small text helpers shared by the configuration library.
#pragma once

#include <string>
#include <string_view>

namespace druv_config {

// Removes leading and trailing Unicode white space (the White_Space property),
// decoded from UTF-8.
std::string_view recortar(std::string_view text);

// Renders a text as a double-quoted literal with backslash escapes, the way
// paths appear in diagnostics.
std::string citar(std::string_view text);

}  // namespace druv_config
