// Text from a patch or its parser, made safe to put in a one-line message.
#pragma once

#include <string>
#include <string_view>

namespace qhost {

/// `text` in single quotes, as it reads: control characters (C0, DEL, C1)
/// and bytes that are not well-formed UTF-8 are written as \xNN, and text
/// longer than 60 characters is cut there and ends in "...". The result is
/// one line of well-formed UTF-8 whatever `text` holds.
std::string Quote(std::string_view text);

}  // namespace qhost
