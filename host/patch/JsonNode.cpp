#include "host/patch/JsonNode.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <nlohmann/json.hpp>
#include <numeric>

#include "host/patch/Patch.h"
#include "host/patch/PatchLimits.h"
#include "host/patch/Quote.h"

namespace qhost {

namespace {

using nlohmann::json;

/// Walks the text for the parser and counts the bytes it has taken, so
/// that the tree builder knows where in the text each event happens.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, std::size_t* taken) : at_(at), taken_(taken) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    ++*taken_;
    return *this;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  std::size_t* taken_;
};

/// Builds the tree from the parser's events. The parser reports each token
/// right after reading its last byte (after a number, the byte that ended
/// it, which it then reads again), which gives the token's line.
class TreeBuilder {
 public:
  TreeBuilder(std::string_view text, const std::string& file) : text_(text), file_(file) {}

  std::size_t* taken() { return &taken_; }
  JsonNode Take() { return std::move(root_); }

  bool null() {
    Add(JsonNode::Kind::kNull, /*lookahead=*/false);
    return true;
  }
  bool boolean(bool value) {
    Add(JsonNode::Kind::kBoolean, false).boolean = value;
    return true;
  }
  bool number_integer(json::number_integer_t value) {
    Add(JsonNode::Kind::kNumber, true).number = static_cast<double>(value);
    return true;
  }
  bool number_unsigned(json::number_unsigned_t value) {
    Add(JsonNode::Kind::kNumber, true).number = static_cast<double>(value);
    return true;
  }
  bool number_float(json::number_float_t value, const std::string& /*text*/) {
    Add(JsonNode::Kind::kNumber, true).number = value;
    return true;
  }
  bool string(std::string& value) {
    Add(JsonNode::Kind::kString, false).text = std::move(value);
    return true;
  }
  bool binary(json::binary_t& /*value*/) { return false; }  // not produced by JSON text
  bool start_object(std::size_t /*elements*/) {
    Open(JsonNode::Kind::kObject);
    return true;
  }
  bool key(std::string& name) {
    keyLine_ = LineOfLastByte();
    afterLastToken_ = taken_;
    open_.back()->keys.push_back(std::move(name));
    return true;
  }
  bool end_object() {
    RefuseDuplicateKeys(*open_.back());
    open_.pop_back();
    afterLastToken_ = taken_;
    return true;
  }
  bool start_array(std::size_t /*elements*/) {
    Open(JsonNode::Kind::kList);
    return true;
  }
  bool end_array() {
    open_.pop_back();
    afterLastToken_ = taken_;
    return true;
  }

  [[noreturn]] bool parse_error(std::size_t position, const std::string& lastRead,
                                const nlohmann::detail::exception& error) {
    const std::size_t at = std::min(position, text_.size());
    std::string message;
    if (error.id == 406) {
      message = "the number " + Quote(lastRead) + " is beyond the range of a double";
    } else {
      // "[json.exception.parse_error.101] parse error at line 1, column 2:
      // syntax error while parsing value - invalid literal; last read: 'x'":
      // the place is given here as FILE:LINE, and what the parser read is
      // quoted safely (it may be long, or not well-formed UTF-8).
      message = error.what();
      const auto dash = message.find(" - ");
      message = dash == std::string::npos ? "syntax error" : message.substr(dash + 3);
      const std::string read = "last read: '" + lastRead + "'";
      if (const auto r = message.find(read); r != std::string::npos) {
        message.replace(r, read.size(), "last read: " + Quote(lastRead));
      }
      // The parser meets the end of a comment that never closes at the end
      // of the text; the comment's own line says more.
      if (message.find("missing closing '*/'") != std::string::npos) {
        if (const std::size_t opened = UnclosedComment(); opened != std::string::npos) {
          Fail(LineOf(opened), "not valid JSON: a /* comment here is never closed");
        }
      }
      message = "not valid JSON: " + message;
    }
    Fail(LineOf(at == 0 ? 0 : at - 1), message);
  }

 private:
  /// 1-based line of the byte at `offset`.
  int LineOf(std::size_t offset) const {
    const auto end = text_.begin() + static_cast<std::ptrdiff_t>(std::min(offset, text_.size()));
    return 1 + static_cast<int>(std::count(text_.begin(), end, '\n'));
  }

  /// Line of the last byte taken, which ends the token just read or, after
  /// a number, follows it: newlines before that byte are the token's. Lines
  /// are counted on from the previous event, so each byte is counted once.
  int LineOfLastByte() {
    for (; counted_ + 1 < taken_; ++counted_) line_ += text_[counted_] == '\n';
    return line_;
  }

  static bool IsNumberByte(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  }

  JsonNode& Add(JsonNode::Kind kind, bool lookahead) {
    const int line = LineOfLastByte();
    // A number is followed by the byte that ended it, unless it ends the text.
    const bool lookedAhead = lookahead && taken_ > 0 && !IsNumberByte(text_[taken_ - 1]);
    afterLastToken_ = lookedAhead ? taken_ - 1 : taken_;
    JsonNode* node = &root_;
    if (!open_.empty()) {
      JsonNode& parent = *open_.back();
      parent.items.emplace_back();
      node = &parent.items.back();
    }
    node->kind = kind;
    node->line = !open_.empty() && open_.back()->kind == JsonNode::Kind::kObject ? keyLine_ : line;
    return *node;
  }

  void Open(JsonNode::Kind kind) {
    if (open_.size() == PatchLimits::kMaxNesting) {
      Fail(LineOfLastByte(), "lists and objects are nested more than " +
                                 std::to_string(PatchLimits::kMaxNesting) + " deep");
    }
    JsonNode& node = Add(kind, false);
    // Only the innermost open value grows, so pointers to the outer ones
    // stay valid.
    open_.push_back(&node);
  }

  void RefuseDuplicateKeys(const JsonNode& object) {
    std::vector<std::size_t> byKey(object.keys.size());
    std::iota(byKey.begin(), byKey.end(), std::size_t{0});
    std::stable_sort(byKey.begin(), byKey.end(),
                     [&](std::size_t a, std::size_t b) { return object.keys[a] < object.keys[b]; });
    for (std::size_t i = 1; i < byKey.size(); ++i) {
      const std::size_t first = byKey[i - 1], again = byKey[i];
      if (object.keys[first] == object.keys[again]) {
        Fail(object.items[again].line, "the key " + Quote(object.keys[again]) +
                                           " is written twice in one object (also on line " +
                                           std::to_string(object.items[first].line) + ")");
      }
    }
  }

  /// Where the /* comment that runs to the end of the text opens: the first
  /// one after the last token (past the separators, which make no events).
  std::size_t UnclosedComment() const {
    std::size_t i = afterLastToken_;
    while (i < text_.size()) {
      const char c = text_[i];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ':') {
        ++i;
      } else if (text_.substr(i, 2) == "//") {
        i = text_.find('\n', i);
      } else if (text_.substr(i, 2) == "/*") {
        const std::size_t close = text_.find("*/", i + 2);
        if (close == std::string_view::npos) return i;
        i = close + 2;
      } else {
        break;
      }
    }
    return std::string::npos;
  }

  [[noreturn]] void Fail(int line, const std::string& message) const {
    throw PatchError(file_, line, message);
  }

  std::string_view text_;
  const std::string& file_;
  std::size_t taken_ = 0;           ///< bytes the parser has read
  std::size_t counted_ = 0;         ///< bytes whose newlines are in line_
  int line_ = 1;                    ///< line of the byte at counted_
  int keyLine_ = 0;                 ///< line of the last key read
  std::size_t afterLastToken_ = 0;  ///< offset just past the last token read
  JsonNode root_;
  std::vector<JsonNode*> open_;  ///< objects and lists being read, outermost first
};

}  // namespace

JsonNode JsonNode::Parse(std::string_view text, const std::string& file) {
  TreeBuilder builder(text, file);
  const CountingIterator first(text.data(), builder.taken());
  const CountingIterator last(text.data() + text.size(), builder.taken());
  json::sax_parse(first, last, &builder, json::input_format_t::json, /*strict=*/true,
                  /*ignore_comments=*/true);
  return builder.Take();
}

std::string JsonNode::Describe() const {
  switch (kind) {
    case Kind::kNull:
      return "null";
    case Kind::kBoolean:
      return boolean ? "true" : "false";
    case Kind::kNumber: {
      char buffer[32];
      std::snprintf(buffer, sizeof(buffer), "%g", number);
      return std::string("the number ") + buffer;
    }
    case Kind::kString:
      return "the string " + Quote(text);
    case Kind::kList:
      return "a list";
    case Kind::kObject:
      return "an object";
  }
  return "a value";
}

}  // namespace qhost
