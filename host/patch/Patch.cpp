#include "host/patch/Patch.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unordered_set>

#include "host/patch/HostSettings.h"
#include "host/patch/JsonNode.h"
#include "host/patch/PatchLimits.h"
#include "host/patch/Quote.h"

namespace qhost {

namespace {

using Kind = JsonNode::Kind;

/// Reads values of the patch's tree; every failure names the value's line.
class Reader {
 public:
  explicit Reader(const std::string& file) : file_(file) {}

  [[noreturn]] void Fail(const JsonNode& at, const std::string& message) const {
    throw PatchError(file_, at.line, message);
  }

  /// A number (finite: the parser refuses any beyond a double's range).
  double Number(const JsonNode& value, const std::string& what) const {
    if (value.kind != Kind::kNumber)
      Fail(value, what + " must be a number, not " + value.Describe());
    return value.number;
  }

  double NonNegative(const JsonNode& value, const std::string& what) const {
    const double v = Number(value, what);
    if (v < 0) Fail(value, what + " must be a number >= 0");
    return v;
  }

  /// A number of one of the render's settings, within its range.
  double Setting(const JsonNode& value, const std::string& what, const SettingRange& range) const {
    const double v = Number(value, what);
    if (!range.Admits(v)) Fail(value, what + " must be " + range.Describe());
    return v;
  }

  /// A name: a string of 1 to PatchLimits::kMaxNameBytes bytes without
  /// control characters, so that every message and summary naming it stays
  /// one line.
  std::string Name(const JsonNode& value, const std::string& what) const {
    if (value.kind != Kind::kString)
      Fail(value, what + " must be a string, not " + value.Describe());
    CheckName(value, value.text, what);
    return value.text;
  }

  /// The same rules for a name written as a key; `at` is its value.
  void CheckName(const JsonNode& at, const std::string& name, const std::string& what) const {
    if (name.empty()) Fail(at, what + " must not be empty");
    if (name.size() > PatchLimits::kMaxNameBytes) {
      Fail(at, what + " " + Quote(name) + " is longer than " +
                   std::to_string(PatchLimits::kMaxNameBytes) + " bytes");
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
      const auto c = static_cast<unsigned char>(name[i]);
      const bool c1 = c == 0xC2 && i + 1 < name.size() &&
                      static_cast<unsigned char>(name[i + 1]) < 0xA0;  // U+0080..U+009F
      if (c < 0x20 || c == 0x7F || c1) {
        Fail(at, what + " " + Quote(name) + " must not hold control characters");
      }
    }
  }

  /// Refuses a list or object of more than `limit` entries.
  void CheckCount(const JsonNode& value, std::size_t limit, const std::string& what) const {
    if (value.items.size() > limit) {
      Fail(value, std::to_string(value.items.size()) + " " + what + "; a patch may have at most " +
                      std::to_string(limit));
    }
  }

 private:
  const std::string& file_;
};

Envelope ReadEnvelope(const Reader& r, const JsonNode& entry) {
  if (entry.kind != Kind::kObject) {
    r.Fail(entry, "an envelope must be an object of times and levels, not " + entry.Describe());
  }
  Envelope e;
  e.line = entry.line;
  struct Field {
    const char* name;
    double Envelope::*member;
    bool isTime;
  };
  static constexpr Field kFields[] = {
      {"delay", &Envelope::delay, true},      {"attack", &Envelope::attack, true},
      {"peak", &Envelope::peak, false},       {"decay", &Envelope::decay, true},
      {"sustain", &Envelope::sustain, false}, {"release", &Envelope::release, true}};
  for (std::size_t i = 0; i < entry.keys.size(); ++i) {
    const std::string& key = entry.keys[i];
    const JsonNode& value = entry.items[i];
    if (key == "gate") {
      e.gate = r.NonNegative(value, "envelope 'gate'");
      continue;
    }
    const auto field = std::find_if(std::begin(kFields), std::end(kFields),
                                    [&](const Field& f) { return key == f.name; });
    if (field == std::end(kFields)) {
      r.Fail(value, "unknown envelope field " + Quote(key) +
                        " (fields: delay, attack, peak, decay, sustain, release, gate)");
    }
    const std::string what = "envelope '" + key + "'";
    e.*(field->member) = field->isTime ? r.NonNegative(value, what) : r.Number(value, what);
  }
  return e;
}

/// "op.pin" -> (op, pin).
std::pair<std::string, std::string> SplitTarget(const Reader& r, const JsonNode& value) {
  const std::string target = r.Name(value, "wire 'to'");
  const auto dot = target.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == target.size()) {
    r.Fail(value,
           "wire target " + Quote(target) + " must be OPERATOR.INPUT, e.g. \"carrier.phase\"");
  }
  return {target.substr(0, dot), target.substr(dot + 1)};
}

Wire ReadWire(const Reader& r, const JsonNode& entry) {
  if (entry.kind != Kind::kObject) {
    r.Fail(entry, "a wire must be an object with \"to\" and one of \"from\", \"const\", \"env\"");
  }
  Wire w;
  w.line = entry.line;
  int sources = 0;
  bool haveTo = false;
  for (std::size_t i = 0; i < entry.keys.size(); ++i) {
    const std::string& key = entry.keys[i];
    const JsonNode& value = entry.items[i];
    if (key == "from") {
      w.source = Wire::Source::kOperator;
      w.from = r.Name(value, "wire 'from'");
      ++sources;
    } else if (key == "const") {
      w.source = Wire::Source::kConstant;
      w.value = r.Number(value, "wire 'const'");
      ++sources;
    } else if (key == "env") {
      w.source = Wire::Source::kEnvelope;
      w.from = r.Name(value, "wire 'env'");
      ++sources;
    } else if (key == "to") {
      std::tie(w.toOperator, w.toPin) = SplitTarget(r, value);
      haveTo = true;
    } else if (key == "gain") {
      w.gain = r.Number(value, "wire 'gain'");
    } else if (key == "feedback") {
      if (value.kind != Kind::kBoolean) {
        r.Fail(value, "wire 'feedback' must be true or false, not " + value.Describe());
      }
      w.feedback = value.boolean;
    } else {
      r.Fail(value, "unknown wire field " + Quote(key) +
                        " (fields: from, const, env, to, gain, feedback)");
    }
  }
  if (sources != 1) r.Fail(entry, "a wire needs exactly one of \"from\", \"const\", \"env\"");
  if (!haveTo) r.Fail(entry, "a wire needs a \"to\" (OPERATOR.INPUT)");
  if (w.feedback && w.source != Wire::Source::kOperator) {
    r.Fail(entry, "only a wire from an operator (\"from\") can be feedback");
  }
  return w;
}

/// A property's value in its form; whether the property takes that form is
/// checked against the module's registration (PropertySetting.h).
PropertyValue ReadProperty(const Reader& r, const std::string& property, const JsonNode& value) {
  using Form = PropertyValue::Form;
  PropertyValue pv;
  pv.line = value.line;
  switch (value.kind) {
    case Kind::kNumber:
      pv.numbers.push_back(value.number);
      break;
    case Kind::kList:
      pv.form = Form::kList;
      r.CheckCount(value, PatchLimits::kMaxListLength, "numbers in property " + Quote(property));
      for (const JsonNode& number : value.items) {
        pv.numbers.push_back(r.Number(number, "property '" + property + "' values"));
      }
      break;
    case Kind::kString:
      pv.form = Form::kLabel;
      pv.text = value.text;
      break;
    default:
      pv.form = Form::kOther;
      pv.text = value.Describe();
      break;
  }
  return pv;
}

void ReadOperators(const Reader& r, const JsonNode& value, Patch& patch) {
  if (value.kind != Kind::kObject) {
    r.Fail(value, "'operators' must be an object: name -> {property: value, ...}, not " +
                      value.Describe());
  }
  if (value.items.empty()) {
    r.Fail(value,
           "'operators' is empty: a patch needs at least one operator, e.g. "
           "\"operators\": {\"osc\": {}}");
  }
  r.CheckCount(value, PatchLimits::kMaxOperators, "operators");
  for (std::size_t i = 0; i < value.keys.size(); ++i) {
    const std::string& name = value.keys[i];
    const JsonNode& entry = value.items[i];
    r.CheckName(entry, name, "operator name");
    if (name.find('.') != std::string::npos) {
      r.Fail(entry, "operator name " + Quote(name) + " must not contain '.'");
    }
    if (entry.kind != Kind::kObject) {
      r.Fail(entry, "operator " + Quote(name) + " must be an object, not " + entry.Describe());
    }
    OperatorEntry op;
    op.name = name;
    op.line = entry.line;
    for (std::size_t k = 0; k < entry.keys.size(); ++k) {
      r.CheckName(entry.items[k], entry.keys[k], "property name");
      op.properties.emplace_back(entry.keys[k], ReadProperty(r, entry.keys[k], entry.items[k]));
    }
    patch.operators.push_back(std::move(op));
  }
}

void ReadHeard(const Reader& r, const JsonNode& value, Patch& patch) {
  patch.heardLine = value.line;
  if (value.kind == Kind::kString) {
    patch.heard.push_back(r.Name(value, "'out'"));
  } else if (value.kind == Kind::kList) {
    r.CheckCount(value, PatchLimits::kMaxHeard, "'out' entries");
    for (const JsonNode& entry : value.items) patch.heard.push_back(r.Name(entry, "'out' entry"));
  } else {
    r.Fail(value, "'out' must be an operator name or a list of them");
  }
}

/// The output file's own keys ("file_format", "dither"); false for any
/// other key.
bool ReadFileKey(const Reader& r, const std::string& key, const JsonNode& value, Patch& patch) {
  if (key == "file_format") {
    patch.fileFormat = r.Name(value, "'file_format'");
    patch.fileFormatLine = value.line;
    return true;
  }
  if (key == "dither") {
    if (value.kind != Kind::kBoolean) {
      r.Fail(value, "'dither' must be true or false, not " + value.Describe());
    }
    patch.dither = value.boolean;
    return true;
  }
  return false;
}

// ---- Automation -------------------------------------------------------------

AutomationEvent ReadEvent(const Reader& r, const JsonNode& entry) {
  if (entry.kind != Kind::kObject) {
    r.Fail(entry,
           "an automation event must be an object: {\"at\": SECONDS, \"op\": OPERATOR, "
           "PROPERTY: VALUE}, not " +
               entry.Describe());
  }
  AutomationEvent e;
  e.line = entry.line;
  bool haveAt = false, haveOp = false;
  for (std::size_t i = 0; i < entry.keys.size(); ++i) {
    const std::string& key = entry.keys[i];
    const JsonNode& value = entry.items[i];
    if (key == "at") {
      e.at = r.NonNegative(value, "automation 'at'");
      haveAt = true;
    } else if (key == "op") {
      e.op = r.Name(value, "automation 'op'");
      haveOp = true;
    } else {
      r.CheckName(value, key, "property name");
      if (!e.property.empty()) {
        r.Fail(value, "an automation event sets one property; this one sets " + Quote(e.property) +
                          " and " + Quote(key));
      }
      e.property = key;
      e.value = ReadProperty(r, key, value);
    }
  }
  if (!haveAt) r.Fail(entry, "an automation event needs \"at\" (seconds from the start)");
  if (!haveOp) r.Fail(entry, "an automation event needs \"op\" (the operator it changes)");
  if (e.property.empty()) {
    r.Fail(entry, "an automation event needs a property to set, e.g. \"Frequency\": 330");
  }
  return e;
}

void ReadAutomation(const Reader& r, const JsonNode& value, Patch& patch) {
  if (value.kind != Kind::kList) {
    r.Fail(value, "'automation' must be a list of events, not " + value.Describe());
  }
  r.CheckCount(value, PatchLimits::kMaxEvents, "automation events");
  for (const JsonNode& entry : value.items) patch.automation.push_back(ReadEvent(r, entry));
}

}  // namespace

const OperatorEntry* Patch::FindOperator(const std::string& name) const {
  for (const OperatorEntry& op : operators) {
    if (op.name == name) return &op;
  }
  return nullptr;
}

namespace {

/// "FILE:LINE: message", built by appending: prepending to a temporary
/// string (":" + std::to_string(line)) inlines an insert that GCC 12 at -O3
/// misreads as an overlapping copy (-Wrestrict).
std::string PlacedMessage(const std::string& file, int line, const std::string& message) {
  std::string text = file;
  if (line > 0) {
    text += ':';
    text += std::to_string(line);
  }
  text += ": ";
  text += message;
  return text;
}

}  // namespace

PatchError::PatchError(const std::string& file, int line, const std::string& message)
    : std::runtime_error(PlacedMessage(file, line, message)) {}

void Patch::Fail(int line, const std::string& message) const {
  throw PatchError(file, line, message);
}

namespace {

/// Every name a part of the patch gives another resolves: the operators of
/// wires, of 'out' and of automation events, the envelopes of wires.
void CheckReferences(const Patch& patch) {
  std::unordered_set<std::string> names;
  for (const OperatorEntry& op : patch.operators) names.insert(op.name);
  for (const Wire& w : patch.wires) {
    if (names.count(w.toOperator) == 0) {
      patch.Fail(w.line, "wire into unknown operator " + Quote(w.toOperator));
    }
    if (w.source == Wire::Source::kOperator && names.count(w.from) == 0) {
      patch.Fail(w.line, "wire from unknown operator " + Quote(w.from));
    }
    if (w.source == Wire::Source::kEnvelope && patch.envelopes.count(w.from) == 0) {
      patch.Fail(w.line, "wire from unknown envelope " + Quote(w.from));
    }
  }
  for (const std::string& name : patch.heard) {
    if (names.count(name) == 0) {
      patch.Fail(patch.heardLine, "'out' names unknown operator " + Quote(name));
    }
  }
  for (const AutomationEvent& e : patch.automation) {
    if (names.count(e.op) == 0) {
      patch.Fail(e.line, "automation event for unknown operator " + Quote(e.op));
    }
  }
}

}  // namespace

Patch ParsePatch(const std::string& text, const std::string& file) {
  if (text.size() > PatchLimits::kMaxBytes) {
    throw PatchError(file, 0,
                     "the patch is larger than " + std::to_string(PatchLimits::kMaxBytes >> 20) +
                         " MiB (" + std::to_string(PatchLimits::kMaxBytes) +
                         " bytes), the most a patch may be");
  }
  const JsonNode doc = JsonNode::Parse(text, file);
  const Reader r(file);
  if (doc.kind != Kind::kObject) r.Fail(doc, "a patch must be a JSON object");

  Patch patch;
  patch.file = file;
  for (std::size_t i = 0; i < doc.keys.size(); ++i) {
    const std::string& key = doc.keys[i];
    const JsonNode& value = doc.items[i];
    if (key == "sample_rate") {
      patch.sampleRate =
          static_cast<int>(r.Setting(value, "'sample_rate'", HostSettings::kSampleRates));
    } else if (key == "format") {
      patch.format = r.Name(value, "'format'");
      patch.formatLine = value.line;
    } else if (key == "block_size") {
      patch.blockSize =
          static_cast<int>(r.Setting(value, "'block_size'", HostSettings::kBlockSizes));
    } else if (key == "duration") {
      patch.duration = r.Setting(value, "'duration'", HostSettings::kDurations);
    } else if (key == "gain") {
      patch.gain = r.Setting(value, "'gain'", HostSettings::kGains);
    } else if (key == "out") {
      ReadHeard(r, value, patch);
    } else if (key == "operators") {
      ReadOperators(r, value, patch);
    } else if (key == "envelopes") {
      if (value.kind != Kind::kObject)
        r.Fail(value, "'envelopes' must be an object: name -> {...}");
      r.CheckCount(value, PatchLimits::kMaxEnvelopes, "envelopes");
      for (std::size_t k = 0; k < value.keys.size(); ++k) {
        r.CheckName(value.items[k], value.keys[k], "envelope name");
        patch.envelopes[value.keys[k]] = ReadEnvelope(r, value.items[k]);
      }
    } else if (key == "wires") {
      if (value.kind != Kind::kList)
        r.Fail(value, "'wires' must be a list, not " + value.Describe());
      r.CheckCount(value, PatchLimits::kMaxWires, "wires");
      for (const JsonNode& entry : value.items) patch.wires.push_back(ReadWire(r, entry));
    } else if (key == "automation") {
      ReadAutomation(r, value, patch);
    } else if (!ReadFileKey(r, key, value, patch)) {
      r.Fail(value, "unknown field " + Quote(key) +
                        " (fields: sample_rate, format, file_format, dither, block_size, "
                        "duration, gain, out, operators, envelopes, wires, automation)");
    }
  }
  if (patch.operators.empty()) r.Fail(doc, "the patch has no 'operators'");

  CheckReferences(patch);
  return patch;
}

Patch LoadPatch(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw PatchError(path, 0, "is a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PatchError(path, 0, "cannot read the patch file");
  // One byte more than a patch may hold: a larger file, or an endless one
  // such as a device, is refused without being read whole.
  std::string text(PatchLimits::kMaxBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) throw PatchError(path, 0, "cannot read the patch file");
  text.resize(static_cast<std::size_t>(in.gcount()));
  return ParsePatch(text, path);
}

}  // namespace qhost
