// Fuzz target over patch text: reads and checks a patch as the tool does,
// with no module and no render. Any text must give either a patch within
// the limits whose names all resolve, or one PatchError line in the tool's
// style ("fuzz.json:LINE: ..."). The JSON reader must also agree with the
// JSON library's own document parser on what is JSON and what it holds.
// A broken check aborts with a message on stderr.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/patch/JsonNode.h"
#include "host/patch/Patch.h"
#include "host/patch/PatchLimits.h"

namespace {

using nlohmann::json;
using qhost::JsonNode;
using qhost::PatchLimits;

// Passed to both JsonNode::Parse and ParsePatch, so CheckMessage can tell in advance how every
// refusal must begin.
const char* const kFile = "fuzz.json";

/// A property value holds what its form says: one number, a list within
/// the limit, or text and no number.
bool ValueInForm(const qhost::PropertyValue& value) {
  using Form = qhost::PropertyValue::Form;
  // The switch has no default, so a compiler that warns about unhandled enumerators points here
  // when a form is added. A value that is no enumerator falls through to the false below and
  // counts as broken.
  switch (value.form) {
    case Form::kNumber:
      return value.numbers.size() == 1 && value.text.empty();
    case Form::kList:
      return value.numbers.size() <= PatchLimits::kMaxListLength && value.text.empty();
    case Form::kLabel:
      return value.numbers.empty();
    case Form::kOther:
      return value.numbers.empty() && !value.text.empty();
  }
  return false;
}

// The abort is what makes a broken check count as a finding, with libFuzzer and with the replay
// program alike. The detail argument is built by the caller before the test, even when the check
// holds.
void Require(bool ok, const char* what, const std::string& detail = "") {
  if (ok) return;
  std::fprintf(stderr, "check failed: %s\n%s\n", what, detail.c_str());
  std::abort();
}

/// Lines a message may name: 1 to the line of the text's last byte.
int LineCount(const std::string& text) {
  int lines = 1;
  for (const char c : text) lines += c == '\n';
  return lines;
}

// Decodes each sequence by hand: the lead byte gives the length, the continuation bytes add six
// bits each, and the result is tested against the range its length may hold. E2 86 92 starts as 2,
// becomes 0x86, then 0x2192, which three bytes may carry.
bool WellFormedUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // A length of 0 marks a byte that cannot start a sequence: the continuation bytes 80 to BF, C0
    // and C1, which could only begin overlong forms, and F5 upwards, which would pass U+10FFFF.
    std::size_t n = c < 0x80                 ? 1
                    : c >= 0xC2 && c <= 0xDF ? 2
                    : c >= 0xE0 && c <= 0xEF ? 3
                    : c >= 0xF0 && c <= 0xF4 ? 4
                                             : 0;
    // The length is compared with what is left before any continuation byte is read, so a sequence
    // cut off by the end of the string is refused without indexing past it.
    if (n == 0 || i + n > s.size()) return false;
    // The shifted mask keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    std::uint32_t code = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      code = (code << 6) | (d & 0x3F);
    }
    // Indexed by sequence length, the smallest code that needs that many bytes. E0 80 AF decodes
    // to 0x2F, below 0x800, and is refused as overlong.
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

/// One line in the tool's style: "fuzz.json:LINE: message" with LINE a
/// line of the text, or "fuzz.json: message"; printable, well-formed UTF-8,
/// short, and in the tool's words rather than the library's.
void CheckMessage(const std::string& message, const std::string& text) {
  const std::string prefix = std::string(kFile) + ":";
  Require(message.rfind(prefix, 0) == 0, "message names the file", message);
  std::size_t at = prefix.size();
  // A space right after the prefix is the form without a line, used for instance when the text is
  // too large to be read. Anything else must be a run of digits followed by a colon and a space.
  if (message.compare(at, 1, " ") != 0) {
    const std::size_t digits = message.find_first_not_of("0123456789", at);
    Require(digits != std::string::npos && digits > at && message.compare(digits, 2, ": ") == 0,
            "message is FILE:LINE: ...", message);
    // A digit run too long for a long makes strtol return its largest value, which then fails the
    // comparison with the line count instead of wrapping into range.
    const long line = std::strtol(message.c_str() + at, nullptr, 10);
    Require(line >= 1 && line <= LineCount(text), "message names a line of the text", message);
  }
  for (const char c : message) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and every
    // accented letter quoted from a patch would fail as a control character.
    const auto u = static_cast<unsigned char>(c);
    Require(u >= 0x20 && u != 0x7F, "message is one printable line", message);
  }
  Require(WellFormedUtf8(message), "message is well-formed UTF-8", message);
  // The tool's own words come before any quoted text from the patch.
  const std::string words = message.substr(0, message.find('\''));
  // The search stops at the first quote because a patch may itself use "parse error at" as a key,
  // and the message may then quote it. With no quote, find returns npos and the whole message is
  // searched.
  Require(words.find("json.exception") == std::string::npos &&
              words.find("parse error at") == std::string::npos,
          "message has no library prefix", message);
  Require(message.size() < 1000, "message is short", message.substr(0, 2000));
}

/// The reader's tree holds what the library's document holds; lines run
/// in the order of the text.
void CheckSame(const JsonNode& node, const json& value, int lines) {
  // Walks both trees in step and recurses into lists and objects. The recursion is bounded by the
  // reader, which refuses nesting past kMaxNesting before a node reaches this point.
  Require(node.line >= 1 && node.line <= lines, "value's line is a line of the text");
  using K = JsonNode::Kind;
  switch (node.kind) {
    case K::kNull:
      Require(value.is_null(), "null");
      break;
    case K::kBoolean:
      Require(value.is_boolean() && value.get<bool>() == node.boolean, "boolean");
      break;
    case K::kNumber:
      // The library may hold an integer where the node holds a double, so its value is converted
      // before the two are compared: 1 and 1.0 agree.
      Require(value.is_number() && value.get<double>() == node.number, "number",
              value.dump() + " vs " + std::to_string(node.number));
      break;
    case K::kString:
      Require(value.is_string() && value.get<std::string>() == node.text, "string");
      break;
    case K::kList:
      // The sizes are compared before the loop because indexing a const json array past its end is
      // undefined.
      Require(value.is_array() && value.size() == node.items.size(), "list");
      for (std::size_t i = 0; i < node.items.size(); ++i) CheckSame(node.items[i], value[i], lines);
      break;
    case K::kObject:
      // The library drops repeated keys and the reader refuses them, so for an accepted text the
      // sizes must be equal.
      Require(value.is_object() && value.size() == node.items.size() &&
                  node.keys.size() == node.items.size(),
              "object");
      for (std::size_t i = 0; i < node.items.size(); ++i) {
        // Members are matched by key, not by position: the reader keeps the order of the text
        // while the library sorts. The contains check must come first, since operator[] on a const
        // json needs the key to exist.
        Require(value.contains(node.keys[i]), "object key", node.keys[i]);
        CheckSame(node.items[i], value[node.keys[i]], lines);
      }
      break;
  }
  for (std::size_t i = 0; i < node.items.size(); ++i) {
    Require(node.items[i].line >= node.line, "a value's parts follow it");
    if (i > 0) Require(node.items[i].line >= node.items[i - 1].line, "values in text order");
  }
}

/// Depth of the library's document, without recursion.
std::size_t Depth(const json& root) {
  // A lone scalar has depth 0, [] has 1 and [[1]] has 2. The explicit stack is needed because the
  // library's document may be nested far deeper than the reader allows.
  std::size_t deepest = 0;
  std::vector<std::pair<const json*, std::size_t>> stack{{&root, 0}};
  while (!stack.empty()) {
    // The pair is copied out, so popping it and growing the vector below leave value and depth
    // intact.
    const auto [value, depth] = stack.back();
    stack.pop_back();
    if (!value->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const json& item : *value) stack.emplace_back(&item, depth + 1);
  }
  return deepest;
}

void CheckReader(const std::string& text) {
  if (text.size() > PatchLimits::kMaxBytes) return;  // ParsePatch refuses it before reading
  json document;
  // Records the library's verdict so that it can be compared with the reader's. If both accept,
  // the trees must match; if only the reader accepts, that is a failure; if only the reader
  // refuses, its message must give one of two reasons.
  bool libraryReads = true;
  try {
    // Patches may hold comments, so the library has to skip them too. Otherwise a commented patch
    // would look like text that the reader wrongly takes for JSON.
    document = json::parse(text, nullptr, /*allow_exceptions=*/true, /*ignore_comments=*/true);
  } catch (const json::exception&) {
    libraryReads = false;
  }
  try {
    const JsonNode node = JsonNode::Parse(text, kFile);
    Require(libraryReads, "the reader takes only JSON");
    CheckSame(node, document, LineCount(text));
  } catch (const qhost::PatchError& error) {
    const std::string message = error.what();
    CheckMessage(message, text);
    if (libraryReads) {
      // JSON that the reader refuses all the same: too deep, or a key twice.
      const bool deep = message.find("nested more than") != std::string::npos;
      const bool twice = message.find("is written twice") != std::string::npos;
      Require(deep || twice, "the reader refuses JSON only for nesting or a repeated key", message);
      // A claim of depth can be confirmed from the library's document. A repeated key cannot,
      // because the library has already merged the two members into one.
      if (deep) Require(Depth(document) > PatchLimits::kMaxNesting, "refused as deep", message);
    }
  }
}

bool IsName(const std::string& name) {
  // The limit counts bytes, not characters, so a name in a script of three-byte letters reaches it
  // three times sooner.
  if (name.empty() || name.size() > PatchLimits::kMaxNameBytes) return false;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

/// What a patch, or its voice, holds to sound: operators, envelopes,
/// wires and the heard ones, each within its limits and referring to what
/// there is.
void CheckSound(const qhost::Patch& sound, int lines) {
  // Runs once on the patch and once on its voice. Names are looked up in the sound passed in and
  // nowhere else, so a wire of the voice that named an operator of the outer patch would fail
  // here.
  Require(sound.operators.size() <= PatchLimits::kMaxOperators, "operators within the limit");
  Require(sound.wires.size() <= PatchLimits::kMaxWires, "wires within the limit");
  Require(sound.envelopes.size() <= PatchLimits::kMaxEnvelopes, "envelopes within the limit");
  Require(sound.heard.size() <= PatchLimits::kMaxHeard, "'out' within the limit");
  for (const qhost::OperatorEntry& op : sound.operators) {
    // A wire's target is written OPERATOR.INPUT, so a dot inside an operator's name would leave it
    // unclear where the name ends.
    Require(IsName(op.name) && op.name.find('.') == std::string::npos, "operator name", op.name);
    Require(op.line >= 1 && op.line <= lines, "operator line");
    // An absent ratio or pan passes. A NaN fails, since every comparison with it is false.
    Require(!op.ratio || (*op.ratio > 0 && *op.ratio <= 1000), "ratio within its range");
    Require(!op.pan || (*op.pan >= -1 && *op.pan <= 1), "pan within its range");
    for (const auto& [name, value] : op.properties) {
      Require(IsName(name), "property name", name);
      Require(ValueInForm(value), "property value in its form");
    }
  }
  for (const auto& [name, envelope] : sound.envelopes) {
    Require(IsName(name), "envelope name", name);
    Require(envelope.line >= 1 && envelope.line <= lines, "envelope line");
    for (const double v : {envelope.delay, envelope.attack, envelope.decay, envelope.release}) {
      Require(v >= 0, "envelope times are >= 0");
    }
    Require(envelope.velocity >= 0 && envelope.velocity <= 1, "envelope velocity within 0..1");
  }
  for (const qhost::Wire& w : sound.wires) {
    Require(w.line >= 1 && w.line <= lines, "wire line");
    // The pin's name is only required to be there: which inputs exist is known to the module, and
    // none is loaded here.
    Require(sound.FindOperator(w.toOperator) != nullptr && !w.toPin.empty(), "wire target");
    if (w.source == qhost::Wire::Source::kOperator) {
      Require(sound.FindOperator(w.from) != nullptr, "wire source operator");
    }
    if (w.source == qhost::Wire::Source::kEnvelope) {
      Require(sound.envelopes.count(w.from) == 1, "wire source envelope");
    }
    Require(!w.feedback || w.source == qhost::Wire::Source::kOperator,
            "only a wire from an operator is feedback");
  }
  for (const std::string& name : sound.heard) {
    Require(sound.FindOperator(name) != nullptr, "heard operator", name);
  }
}

bool HasWire(const qhost::Patch& sound, const std::string& name) {
  for (const qhost::Wire& w : sound.wires) {
    // CheckPatch calls this with a name that is not empty, so a wire without a name cannot satisfy
    // the search.
    if (w.name == name) return true;
  }
  return false;
}

void CheckPatch(const std::string& text) {
  qhost::Patch patch;
  try {
    patch = qhost::ParsePatch(text, kFile);
  } catch (const qhost::PatchError& error) {
    CheckMessage(error.what(), text);
    // A refusal is a valid outcome, so the work ends once its message has been checked. Just
    // PatchError is caught: another exception escapes and ends the run.
    return;
  }
  const int lines = LineCount(text);
  Require(!patch.operators.empty() || patch.voice, "operators or a voice");
  CheckSound(patch, lines);
  if (patch.voice) {
    Require(!patch.voice->operators.empty(), "the voice has operators");
    CheckSound(*patch.voice, lines);
  }
  Require(patch.automation.size() <= PatchLimits::kMaxEvents, "automation within the limit");
  // An event may act on an operator of the patch or on one of its voice, so both are searched. The
  // voice is looked into only when there is one.
  auto findOperator = [&](const std::string& name) {
    return patch.FindOperator(name) != nullptr ||
           (patch.voice && patch.voice->FindOperator(name) != nullptr);
  };
  for (const qhost::AutomationEvent& e : patch.automation) {
    Require(e.line >= 1 && e.line <= lines, "event line");
    Require(e.at >= 0 && std::isfinite(e.at), "event time is finite and >= 0");
    // An event that names a wire ramps that wire and is finished here; the operator and property
    // checks below are for the other kind of event.
    if (!e.wire.empty()) {
      Require(HasWire(patch, e.wire) || (patch.voice && HasWire(*patch.voice, e.wire)),
              "event wire", e.wire);
      Require(e.ramp >= 0 && std::isfinite(e.ramp), "ramp is finite and >= 0");
      continue;
    }
    Require(findOperator(e.op), "event operator", e.op);
    Require(IsName(e.property), "event property name", e.property);
    Require(ValueInForm(e.value), "event value in its form");
  }
  // Notes and controls share one limit, so their sum is tested rather than each count.
  Require(patch.notes.size() + patch.controls.size() <= PatchLimits::kMaxNotes,
          "notes within the limit");
  Require(patch.notes.empty() || patch.voice, "notes only with a voice");
  for (const qhost::ScoreNote& n : patch.notes) {
    Require(n.line >= 1 && n.line <= lines, "note line");
    // With end finite and not before at, at is finite too and needs no check of its own.
    Require(n.at >= 0 && n.end >= n.at && std::isfinite(n.end), "note times");
    Require(n.velocity >= 0 && n.velocity <= 1, "note velocity within 0..1");
    Require(n.channel >= 1 && n.channel <= 16, "note channel within 1..16");
  }
  for (const qhost::NoteControl& c : patch.controls) {
    Require(c.line >= 1 && c.line <= lines, "control line");
    Require(c.value >= -1 && c.value <= 1 && c.channel >= 1 && c.channel <= 16, "control value");
  }
  Require(patch.play.voices >= 1 && patch.play.voices <= 256, "voices within 1..256");
  if (patch.fileFormat) {
    // Only the form of the name is checked. Text such as "pcm" parses, and ResolveFileSettings
    // later decides whether such a format exists.
    Require(IsName(*patch.fileFormat), "file format name", *patch.fileFormat);
    Require(patch.fileFormatLine >= 1 && patch.fileFormatLine <= lines, "file format line");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // Built from pointer and length, so the text may hold zero bytes and needs no terminator.
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckReader(text);
  CheckPatch(text);
  return 0;
}
