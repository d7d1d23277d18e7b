// A JSON value read from a patch's text, with the line it stands on, so
// that every message about a value can name its place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qhost {

struct JsonNode {
  enum class Kind : std::uint8_t { kNull, kBoolean, kNumber, kString, kList, kObject };

  Kind kind = Kind::kNull;
  bool boolean = false;
  int line = 0;                   ///< 1-based; for an object's member, the line of its key
  double number = 0;              ///< a number's value, always finite
  std::string text;               ///< a string's value (well-formed UTF-8)
  std::vector<std::string> keys;  ///< an object's keys, in the order written, each once
  std::vector<JsonNode> items;    ///< a list's elements, or the value of each key

  /// Reads JSON text that may carry // and /* */ comments. Throws PatchError
  /// "FILE:LINE: message" for text that is not JSON, a number beyond the
  /// range of a double, lists and objects nested deeper than
  /// PatchLimits::kMaxNesting (found before the deeper levels are read) and
  /// a key written twice in one object.
  static JsonNode Parse(std::string_view text, const std::string& file);

  /// The value in a few words, for messages: "the number 3", "the string
  /// 'x'", "a list", "an object", "true", "null".
  std::string Describe() const;
};

}  // namespace qhost
