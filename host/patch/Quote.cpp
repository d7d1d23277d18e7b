/*
 * Turns arbitrary bytes into one quoted line by walking the text one UTF-8 sequence at a time.
 * SequenceLength tells whether the bytes at a position form a valid character, and Quote then
 * copies them or has AppendEscaped spell them out.
 */
#include "host/patch/Quote.h"

#include <cstdint>
#include <cstdio>

namespace qhost {

namespace {

constexpr std::size_t kMaxQuotedCharacters = 60;

bool IsContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

/// Length of the well-formed UTF-8 sequence at `text[i]`, or 0.
std::size_t SequenceLength(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;   // no overlong forms
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as malformed, which also keeps the reads
  // below within bounds.
  if (i + length > text.size()) return 0;
  const auto second = static_cast<unsigned char>(text[i + 1]);
  if (second < low || second > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (!IsContinuation(static_cast<unsigned char>(text[i + k]))) return 0;
  }
  return length;
}

void AppendEscaped(std::string& out, std::string_view bytes) {
  for (const char c : bytes) {
    char hex[8];
    std::snprintf(hex, sizeof(hex), "\\x%02X",
                  static_cast<unsigned>(static_cast<unsigned char>(c)));
    out += hex;
  }
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "'";
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size();) {
    // Tested before the next unit is written, so 60 units pass uncut and a 61st becomes the dots.
    // An escaped byte counts as one unit.
    if (characters == kMaxQuotedCharacters) {
      out += "...";
      break;
    }
    const std::size_t length = SequenceLength(text, i);
    const auto c = static_cast<unsigned char>(text[i]);
    // The length test comes first, so the second byte exists when it is read.
    const bool control =
        c < 0x20 || c == 0x7F ||
        (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0);
    if (length == 0) {
      // Only one byte is consumed, so valid text after a stray byte survives: E2 41 gives \xE2,
      // then A.
      AppendEscaped(out, text.substr(i, 1));
      i += 1;
    } else if (control) {
      AppendEscaped(out, text.substr(i, length));
      i += length;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
    ++characters;
  }
  return out + "'";
}

}  // namespace qhost
