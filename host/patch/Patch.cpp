/*
 * Turns the JSON text of a patch into a checked Patch. LoadPatch reads a file and hands its text
 * to ParsePatch, which parses it into a tree of JsonNode and offers each top-level key to a chain
 * of readers; a reader returns false for a key that is not its own, so the next one can try it.
 * Keys may stand in any order, so rules that span several keys are tested after the loop that
 * reads them, and names are resolved once the whole document is read. A failure throws PatchError,
 * so the caller gets either a complete Patch or none.
 */
#include "host/patch/Patch.h"

#include <algorithm>
#include <cmath>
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
  // Only a reference is kept, so the file name must outlive the Reader; in ParsePatch it is the
  // caller's argument, which does.
  explicit Reader(const std::string& file) : file_(file) {}

  // It never returns, and callers lean on that: after a failed check they go on as if the value
  // were good, and ReadPitch ends in this call with no return value after it.
  [[noreturn]] void Fail(const JsonNode& at, const std::string& message) const {
    throw PatchError(file_, at.line, message);
  }

  /// A number (finite: the parser refuses any beyond a double's range).
  double Number(const JsonNode& value, const std::string& what) const {
    if (value.kind != Kind::kNumber)
      Fail(value, what + " must be a number, not " + value.Describe());
    return value.number;
  }

  // Used for times, where 0 is a valid value: an attack of 0 or an event at 0 passes.
  double NonNegative(const JsonNode& value, const std::string& what) const {
    const double v = Number(value, what);
    if (v < 0) Fail(value, what + " must be a number >= 0");
    return v;
  }

  /// A number of one of the render's settings, within its range.
  double Setting(const JsonNode& value, const std::string& what, const SettingRange& range) const {
    // Callers that cast the result to int pass a range marked `whole` with bounds that fit an int,
    // such as 1 to 256 for the voices. A new integer setting needs such a range too, or the cast
    // would drop a fraction.
    const double v = Number(value, what);
    if (!range.Admits(v)) Fail(value, what + " must be " + range.Describe());
    return v;
  }

  /// A name: a string of 1 to PatchLimits::kMaxNameBytes bytes without
  /// control characters, so that every message and summary naming it stays
  /// one line.
  std::string Name(const JsonNode& value, const std::string& what) const {
    // The kind is tested first because `text` has a meaning only for a string node. The empty
    // string is refused by CheckName, which lets other code use an empty name to mean "not given".
    if (value.kind != Kind::kString)
      Fail(value, what + " must be a string, not " + value.Describe());
    CheckName(value, value.text, what);
    return value.text;
  }

  /// The same rules for a name written as a key; `at` is its value.
  void CheckName(const JsonNode& at, const std::string& name, const std::string& what) const {
    if (name.empty()) Fail(at, what + " must not be empty");
    // The limit counts bytes, not characters, so a letter that takes two bytes in UTF-8 counts
    // twice.
    if (name.size() > PatchLimits::kMaxNameBytes) {
      Fail(at, what + " " + Quote(name) + " is longer than " +
                   std::to_string(PatchLimits::kMaxNameBytes) + " bytes");
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
      // Where plain char is signed, a byte such as 0xC2 would be negative and pass for a control
      // character below 0x20, so the bytes are compared as unsigned.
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
    // An object has one item for each key, so counting the items serves lists and objects alike.
    if (value.items.size() > limit) {
      Fail(value, std::to_string(value.items.size()) + " " + what + "; a patch may have at most " +
                      std::to_string(limit));
    }
  }

 private:
  const std::string& file_;
};

// A field the entry leaves out keeps the default of the Envelope struct, so `{}` is a valid
// envelope. Names are not handled here: ReadSoundKey stores the result under its key.
Envelope ReadEnvelope(const Reader& r, const JsonNode& entry) {
  if (entry.kind != Kind::kObject) {
    r.Fail(entry, "an envelope must be an object of times and levels, not " + entry.Describe());
  }
  Envelope e;
  e.line = entry.line;
  // One row for each field that is a plain number: its key, where it is stored, and whether it is
  // a time. Times must not be negative, but levels may be, so a peak of -1 is admitted. A new
  // field of this sort needs a row here and its name in the error message below.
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
      // Setting the optional matters even for 0, which closes the gate at the very start. Without
      // the key, Envelope places the gate-off at the duration less the release: 1.5 s for a render
      // of 2 s and a release of 0.5 s.
      e.gate = r.NonNegative(value, "envelope 'gate'");
      continue;
    }
    if (key == "curve") {
      const std::string curve = r.Name(value, "envelope 'curve'");
      if (curve != "linear" && curve != "exp") {
        r.Fail(value, "envelope 'curve' must be \"linear\" or \"exp\", not " + Quote(curve));
      }
      e.exponential = curve == "exp";
      continue;
    }
    if (key == "velocity") {
      e.velocity = r.Number(value, "envelope 'velocity'");
      // Velocity is a plain number too, but has an upper bound the table cannot express, so it is
      // handled ahead of it.
      if (!(e.velocity >= 0 && e.velocity <= 1)) {
        r.Fail(value, "envelope 'velocity' must be a number from 0 to 1");
      }
      continue;
    }
    const auto field = std::find_if(std::begin(kFields), std::end(kFields),
                                    [&](const Field& f) { return key == f.name; });
    if (field == std::end(kFields)) {
      r.Fail(value, "unknown envelope field " + Quote(key) +
                        " (fields: delay, attack, peak, decay, sustain, release, gate, curve, "
                        "velocity)");
    }
    const std::string what = "envelope '" + key + "'";
    // The pointer to member picks the field of `e` that the row names: for "decay" this is
    // e.decay, read with NonNegative.
    e.*(field->member) = field->isTime ? r.NonNegative(value, what) : r.Number(value, what);
  }
  return e;
}

/// "op.pin" -> (op, pin).
std::pair<std::string, std::string> SplitTarget(const Reader& r, const JsonNode& value) {
  // The length limit of a name applies here to the whole target, so operator, dot and pin must fit
  // in it together.
  const std::string target = r.Name(value, "wire 'to'");
  const auto dot = target.find('.');
  // The split is at the first dot. Operator names cannot hold one (ReadOperators refuses it), so
  // what follows belongs to the pin, dots included: "osc.in.left" gives "osc" and "in.left". The
  // other two tests refuse an empty half, as in ".phase" and "carrier.".
  if (dot == std::string::npos || dot == 0 || dot + 1 == target.size()) {
    r.Fail(value,
           "wire target " + Quote(target) + " must be OPERATOR.INPUT, e.g. \"carrier.phase\"");
  }
  return {target.substr(0, dot), target.substr(dot + 1)};
}

// Reads the keys in whatever order they come and judges the combination afterwards. That the
// operators and envelopes named here exist is left to CheckReferences, since the wires may be
// written before them.
Wire ReadWire(const Reader& r, const JsonNode& entry) {
  if (entry.kind != Kind::kObject) {
    r.Fail(entry, "a wire must be an object with \"to\" and one of \"from\", \"const\", \"env\"");
  }
  Wire w;
  w.line = entry.line;
  // Counts the source keys met. The parser refuses a key written twice, so 2 means two different
  // sources; the later one has then overwritten `source`, but the check after the loop throws
  // before the wire is used.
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
      // `from` holds an operator's name or an envelope's, and `source` tells which. Code that
      // looks the name up must test `source` first.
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
    } else if (key == "name") {
      w.name = r.Name(value, "wire 'name'");
    } else {
      r.Fail(value, "unknown wire field " + Quote(key) +
                        " (fields: from, const, env, to, gain, feedback, name)");
    }
  }
  if (sources != 1) r.Fail(entry, "a wire needs exactly one of \"from\", \"const\", \"env\"");
  if (!haveTo) r.Fail(entry, "a wire needs a \"to\" (OPERATOR.INPUT)");
  // This has to wait for the end of the loop, because "feedback" may be written before "from".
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
  // The line is copied because the tree is gone once ParsePatch returns, while the check against
  // the module comes later and still has to name the place.
  pv.line = value.line;
  switch (value.kind) {
    case Kind::kNumber:
      // A number becomes a list of one and leaves `form` at its default, the only case here that
      // does not set it.
      pv.numbers.push_back(value.number);
      break;
    case Kind::kList:
      pv.form = Form::kList;
      // The length is tested before the numbers are copied, so an overlong list is refused at
      // once.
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
      // true, false, null and objects are not refused here. The value is kept as its description,
      // such as "an object", so that a later message can say what was written.
      pv.form = Form::kOther;
      pv.text = value.Describe();
      break;
  }
  return pv;
}

/// An operator's keys that the host reads itself rather than the module
/// ("ratio", "detune", "pan"); false for any other key.
bool ReadHostKey(const Reader& r, const std::string& key, const JsonNode& value,
                 OperatorEntry& op) {
  // True means that the key was the host's and its value is stored; a value out of range throws
  // instead. ReadOperators asks here first, so a module property with one of these three names
  // cannot be set from a patch.
  if (key == "ratio") {
    op.ratio = r.Number(value, "operator 'ratio'");
    if (!(*op.ratio > 0 && *op.ratio <= 1000)) {
      r.Fail(value, "operator 'ratio' must be a number > 0 and <= 1000");
    }
    return true;
  }
  if (key == "detune") {
    op.detune = r.Number(value, "operator 'detune'");
    // The absolute value covers both directions at once; 1200 cents are one octave, so an operator
    // can be detuned by an octave at most each way.
    if (!(std::fabs(op.detune) <= 1200)) {
      r.Fail(value, "operator 'detune' must be a number of cents from -1200 to 1200");
    }
    return true;
  }
  if (key == "pan") {
    op.pan = r.Number(value, "operator 'pan'");
    // The operator's own line is that of its name, and "pan" may stand several lines below it, so
    // its line is kept separately.
    op.panLine = value.line;
    if (!(*op.pan >= -1 && *op.pan <= 1)) r.Fail(value, "operator 'pan' must be from -1 to 1");
    return true;
  }
  return false;
}

// Fills `operators` in the order written. Names need no test for duplicates, since they are keys
// of one object and the parser refuses a repeated key.
void ReadOperators(const Reader& r, const JsonNode& value, Patch& patch) {
  if (value.kind != Kind::kObject) {
    r.Fail(value, "'operators' must be an object: name -> {property: value, ...}, not " +
                      value.Describe());
  }
  // Catches `"operators": {}` only. A patch without the key at all is judged in ParsePatch,
  // because it is valid when there is a voice.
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
    // The dot separates operator from pin in a wire's "to". With a dot in the name, SplitTarget
    // would cut the target in the wrong place.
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
      if (ReadHostKey(r, entry.keys[k], entry.items[k], op)) continue;
      // The name is checked before the value is read because ReadProperty puts it into a message
      // without Quote; a control character in it would otherwise reach the message.
      r.CheckName(entry.items[k], entry.keys[k], "property name");
      op.properties.emplace_back(entry.keys[k], ReadProperty(r, entry.keys[k], entry.items[k]));
    }
    patch.operators.push_back(std::move(op));
  }
}

void ReadHeard(const Reader& r, const JsonNode& value, Patch& patch) {
  patch.heardLine = value.line;
  // A single name is stored as a list of one, so "osc" and ["osc"] give the same result.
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
    // Only the form of the name is checked here, not whether such a format exists. Its line is
    // stored so that code resolving it later can point to it.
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
  // An event takes one of two shapes: an operator with one property and perhaps "continuous", or a
  // wire with its "gain" and perhaps "ramp". The loop collects whatever is there, and the tests
  // after it tell the shapes apart and refuse a mixture.
  if (entry.kind != Kind::kObject) {
    r.Fail(entry,
           "an automation event must be an object: {\"at\": SECONDS, \"op\": OPERATOR, "
           "PROPERTY: VALUE}, not " +
               entry.Describe());
  }
  AutomationEvent e;
  e.line = entry.line;
  // Presence is tracked apart from the values because 0 is a real time, gain and ramp: a "gain" of
  // 0 must not look like a missing one.
  bool haveAt = false, haveOp = false, haveGain = false, haveRamp = false;
  for (std::size_t i = 0; i < entry.keys.size(); ++i) {
    const std::string& key = entry.keys[i];
    const JsonNode& value = entry.items[i];
    if (key == "at") {
      e.at = r.NonNegative(value, "automation 'at'");
      haveAt = true;
    } else if (key == "op") {
      e.op = r.Name(value, "automation 'op'");
      haveOp = true;
    } else if (key == "continuous") {
      if (value.kind != Kind::kBoolean) {
        r.Fail(value, "automation 'continuous' must be true or false, not " + value.Describe());
      }
      e.continuous = value.boolean;
    } else if (key == "wire") {
      e.wire = r.Name(value, "automation 'wire'");
    } else if (key == "gain") {
      e.gain = r.Number(value, "automation 'gain'");
      haveGain = true;
    } else if (key == "ramp") {
      e.ramp = r.NonNegative(value, "automation 'ramp'");
      haveRamp = true;
    } else {
      // Any key not matched above is taken as the property to set. Giving the event a new key of
      // its own therefore hides a module property of that name from automation.
      r.CheckName(value, key, "property name");
      // An empty `property` means that none has been read yet. This holds because CheckName has
      // just refused the empty string as a key.
      if (!e.property.empty()) {
        r.Fail(value, "an automation event sets one property; this one sets " + Quote(e.property) +
                          " and " + Quote(key));
      }
      e.property = key;
      e.value = ReadProperty(r, key, value);
    }
  }
  if (!haveAt) r.Fail(entry, "an automation event needs \"at\" (seconds from the start)");
  // Name refuses an empty string, so a non-empty `wire` is proof that the key was given. It marks
  // the event as a wire's, here and again in CheckAutomation.
  if (!e.wire.empty()) {
    if (haveOp || !e.property.empty() || e.continuous) {
      r.Fail(entry, "an automation event of a wire sets its \"gain\" (and \"ramp\") alone");
    }
    if (!haveGain) r.Fail(entry, "an automation event of a wire needs its new \"gain\"");
    return e;
  }
  // Reached only without a wire, as the branch above has returned or thrown.
  if (haveGain || haveRamp) {
    r.Fail(entry, "\"gain\" and \"ramp\" belong to an automation event of a \"wire\"");
  }
  if (!haveOp) r.Fail(entry, "an automation event needs \"op\" (the operator it changes)");
  if (e.property.empty()) {
    r.Fail(entry, "an automation event needs a property to set, e.g. \"Frequency\": 330");
  }
  return e;
}

// Events are appended in the order written, not sorted by "at".
void ReadAutomation(const Reader& r, const JsonNode& value, Patch& patch) {
  if (value.kind != Kind::kList) {
    r.Fail(value, "'automation' must be a list of events, not " + value.Describe());
  }
  r.CheckCount(value, PatchLimits::kMaxEvents, "automation events");
  for (const JsonNode& entry : value.items) patch.automation.push_back(ReadEvent(r, entry));
}

}  // namespace

// Searches this patch's own operators, not those of its voice. The result points into `operators`,
// so it must not be kept while that list changes.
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

// For checks made on the finished Patch, when no JsonNode is at hand: the line comes from the
// entry at fault and the file from the patch itself.
void Patch::Fail(int line, const std::string& message) const {
  throw PatchError(file, line, message);
}

namespace {

/// Every name a part of the patch gives another resolves: the operators of
/// wires, of 'out' and of automation events, the envelopes of wires.
void CheckReferences(const Patch& patch) {
  // Looks at one sound only. ParsePatch calls it for the patch and again for the voice, so a wire
  // in the voice can reach only the voice's own operators and envelopes.
  std::unordered_set<std::string> names;
  for (const OperatorEntry& op : patch.operators) names.insert(op.name);
  for (const Wire& w : patch.wires) {
    // Only the operator half of the target is resolved here; the pin's name is not looked at.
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
      // All entries of 'out' share one stored line, so for a list written over several lines the
      // message gives the line of the key.
      patch.Fail(patch.heardLine, "'out' names unknown operator " + Quote(name));
    }
  }
}

/// Automation events name an operator of the patch or of its voice (which
/// changes it in every voice), or a wire by its name; names of wires are
/// the patch's, each once.
void CheckAutomation(const Patch& patch) {
  std::unordered_set<std::string> names, wires;
  // Unlike CheckReferences, this takes the patch and its voice together, since an event may name a
  // part of either.
  std::vector<const Patch*> sounds = {&patch};
  if (patch.voice) sounds.push_back(patch.voice.get());
  for (const Patch* sound : sounds) {
    for (const OperatorEntry& op : sound->operators) {
      // `second` is false when the name was already in the set. Names within one sound are
      // distinct already, so a clash is always between the patch and its voice. It is refused even
      // when there are no events.
      if (!names.insert(op.name).second) {
        patch.Fail(op.line, "operator name " + Quote(op.name) +
                                " is both the patch's and its voice's; automation could not tell "
                                "them apart");
      }
    }
    for (const Wire& w : sound->wires) {
      // Unnamed wires are skipped, as many may have no name. Wires come from a list, where the
      // parser does not rule out repeated names, so two in the same sound can clash here too.
      if (!w.name.empty() && !wires.insert(w.name).second) {
        patch.Fail(w.line, "two wires are named " + Quote(w.name));
      }
    }
  }
  for (const AutomationEvent& e : patch.automation) {
    if (!e.wire.empty()) {
      if (wires.count(e.wire) == 0) {
        patch.Fail(e.line, "automation event for unknown wire " + Quote(e.wire));
      }
    } else if (names.count(e.op) == 0) {
      patch.Fail(e.line, "automation event for unknown operator " + Quote(e.op));
    }
  }
}

/// The keys of what sounds, in a patch or its voice: "operators",
/// "envelopes", "wires", "out"; false for any other key.
bool ReadSoundKey(const Reader& r, const std::string& key, const JsonNode& value, Patch& patch) {
  // Shared by ParsePatch and ReadVoice: `patch` is the top-level patch or the voice being filled.
  // A key added here becomes valid in both, and both lists of fields in their messages then need
  // it.
  if (key == "out") {
    ReadHeard(r, value, patch);
  } else if (key == "operators") {
    ReadOperators(r, value, patch);
  } else if (key == "envelopes") {
    if (value.kind != Kind::kObject) r.Fail(value, "'envelopes' must be an object: name -> {...}");
    r.CheckCount(value, PatchLimits::kMaxEnvelopes, "envelopes");
    for (std::size_t k = 0; k < value.keys.size(); ++k) {
      r.CheckName(value.items[k], value.keys[k], "envelope name");
      patch.envelopes[value.keys[k]] = ReadEnvelope(r, value.items[k]);
    }
  } else if (key == "wires") {
    if (value.kind != Kind::kList) r.Fail(value, "'wires' must be a list, not " + value.Describe());
    r.CheckCount(value, PatchLimits::kMaxWires, "wires");
    for (const JsonNode& entry : value.items) patch.wires.push_back(ReadWire(r, entry));
  } else {
    return false;
  }
  return true;
}

// ---- Voices and notes -------------------------------------------------------

/// The voice: what sounds, as a patch holds it, and nothing else.
void ReadVoice(const Reader& r, const JsonNode& value, const std::string& file, Patch& patch) {
  if (value.kind != Kind::kObject) {
    r.Fail(value, "'voice' must be an object of operators, envelopes, wires and out, not " +
                      value.Describe());
  }
  // The voice is a Patch of its own, filled only through ReadSoundKey. Settings, notes and a
  // further "voice" are therefore refused inside it, and voices cannot nest.
  auto voice = std::make_shared<Patch>();
  // CheckReferences later runs on the voice alone and reports through its Fail, which needs the
  // file name.
  voice->file = file;
  for (std::size_t i = 0; i < value.keys.size(); ++i) {
    if (!ReadSoundKey(r, value.keys[i], value.items[i], *voice)) {
      r.Fail(value.items[i], "unknown voice field " + Quote(value.keys[i]) +
                                 " (fields: operators, envelopes, wires, out)");
    }
  }
  // An empty "operators" object has already been refused by ReadOperators; this catches a voice
  // that lacks the key.
  if (voice->operators.empty()) r.Fail(value, "the voice has no 'operators'");
  patch.voice = std::move(voice);
  patch.voiceLine = value.line;
}

/// A note as a name, a MIDI number or a note position [octave, semitone,
/// cents].
NotePitch ReadPitch(const Reader& r, const JsonNode& value) {
  if (value.kind == Kind::kString) {
    // "C#5" gives octave 5 and semitone 1. "Cb4" first gives semitone -1 and becomes octave 3,
    // semitone 11, the B below.
    if (const auto pitch = ParseNoteName(value.text)) return *pitch;
    r.Fail(value, "note " + Quote(value.text) +
                      " is not a note name: a letter A-G, # or b, and the octave (\"C#5\")");
  }
  if (value.kind == Kind::kNumber) {
    // The range is tested before the cast, so the conversion to int is exact. For 69,
    // MidiNotePitch gives octave 69 / 12 - 1 = 4 and semitone 69 % 12 = 9, which is A4.
    if (value.number >= 0 && value.number <= 127 && value.number == std::floor(value.number)) {
      return MidiNotePitch(static_cast<int>(value.number));
    }
    r.Fail(value, "a note number must be a whole MIDI note from 0 to 127 (69 = A4)");
  }
  // The three numbers are taken as they stand, with no range of their own: [4, 9, 50] is 50 cents
  // above A4. A list of another length falls through to the message at the end.
  if (value.kind == Kind::kList && value.items.size() == 3) {
    return NotePitch{r.Number(value.items[0], "note octave"),
                     r.Number(value.items[1], "note semitone"),
                     r.Number(value.items[2], "note cents")};
  }
  r.Fail(value,
         "'note' must be a name (\"A4\"), a MIDI number (69) or [octave, semitone, "
         "cents], not " +
             value.Describe());
}

/// A MIDI channel, 1 to 16.
int ReadChannel(const Reader& r, const JsonNode& value) {
  const double c = r.Number(value, "'channel'");
  // Comparing with floor refuses a fraction such as 2.5, which the cast below would quietly turn
  // into channel 2.
  if (!(c >= 1 && c <= 16 && c == std::floor(c))) {
    r.Fail(value, "'channel' must be a whole number from 1 to 16");
  }
  return static_cast<int>(c);
}

/// One entry of "notes": a note {at, dur, note, vel, channel}, or a pedal
/// {at, sustain} or bend {at, bend} change of a channel.
void ReadScoreEntry(const Reader& r, const JsonNode& entry, Patch& patch) {
  if (entry.kind != Kind::kObject) {
    r.Fail(entry,
           "a note must be an object: {\"at\": SECONDS, \"dur\": SECONDS, \"note\": "
           "NOTE}, not " +
               entry.Describe());
  }
  // Whether the entry is a note or a control is known only after its last key, so both are filled
  // side by side and just one is stored at the end.
  ScoreNote note;
  note.line = entry.line;
  NoteControl control;
  control.line = entry.line;
  // Optional, because 0 is a valid start and a valid length and could not serve as "not given".
  std::optional<double> at, dur;
  bool haveNote = false, haveControl = false;
  for (std::size_t i = 0; i < entry.keys.size(); ++i) {
    const std::string& key = entry.keys[i];
    const JsonNode& value = entry.items[i];
    if (key == "at") {
      at = r.NonNegative(value, "note 'at'");
    } else if (key == "dur") {
      dur = r.NonNegative(value, "note 'dur'");
    } else if (key == "note") {
      note.pitch = ReadPitch(r, value);
      haveNote = true;
    } else if (key == "vel") {
      note.velocity = r.Number(value, "note 'vel'");
      if (!(note.velocity >= 0 && note.velocity <= 1)) {
        r.Fail(value, "note 'vel' must be from 0 to 1 (a MIDI velocity v is v / 127)");
      }
    } else if (key == "channel") {
      // "channel" may come before the key that settles the kind of entry, so it is set in both.
      note.channel = control.channel = ReadChannel(r, value);
    } else if (key == "sustain") {
      if (value.kind != Kind::kBoolean) {
        r.Fail(value, "'sustain' must be true (pedal down) or false, not " + value.Describe());
      }
      control.kind = NoteControl::Kind::kSustain;
      control.value = value.boolean ? 1 : 0;
      haveControl = true;
    } else if (key == "bend") {
      control.kind = NoteControl::Kind::kBend;
      control.value = r.Number(value, "'bend'");
      if (!(control.value >= -1 && control.value <= 1)) {
        r.Fail(value, "'bend' must be from -1 to 1 (of the bend range)");
      }
      haveControl = true;
    } else {
      r.Fail(value, "unknown note field " + Quote(key) +
                        " (fields: at, dur, note, vel, channel; or at, sustain or bend, channel)");
    }
  }
  if (!at) r.Fail(entry, "a note needs \"at\" (seconds from the start)");
  // "sustain" or "bend" makes the entry a control. It goes to `controls` and returns here, before
  // the tests that demand a note and a length.
  if (haveControl) {
    if (haveNote || dur) r.Fail(entry, "a pedal or bend change is not a note: no 'note', 'dur'");
    control.at = *at;
    patch.controls.push_back(control);
    return;
  }
  if (!haveNote) r.Fail(entry, "a note needs \"note\" (a name, a MIDI number or a list)");
  if (!dur) r.Fail(entry, "a note needs \"dur\" (seconds to its note-off)");
  note.at = *at;
  // "dur" is a length but `end` is a time from the start of the render: at 1.5 with dur 0.5 ends
  // at 2.0. Since neither can be negative, `end` is never before `at`.
  note.end = *at + *dur;
  patch.notes.push_back(note);
}

/// The keys of the notes and how the voices play them: "voice", "voices",
/// "legato", "glide", "vibrato", "bend_range", "notes", "midi", "channels";
/// false for any other key.
bool ReadScoreKey(const Reader& r, const std::string& key, const JsonNode& value, Patch& patch) {
  VoicePlay& play = patch.play;
  if (key == "voice") {
    // The voice copies patch.file, so ParsePatch must have set it before any key is read.
    ReadVoice(r, value, patch.file, patch);
  } else if (key == "voices") {
    play.voices = static_cast<int>(r.Setting(value, "'voices'", HostSettings::kVoiceCounts));
  } else if (key == "legato") {
    if (value.kind != Kind::kBoolean) {
      r.Fail(value, "'legato' must be true or false, not " + value.Describe());
    }
    play.legato = value.boolean;
  } else if (key == "glide") {
    play.glide = r.Setting(value, "'glide'", HostSettings::kGlides);
  } else if (key == "bend_range") {
    play.bendRange = r.Setting(value, "'bend_range'", HostSettings::kBendRanges);
  } else if (key == "vibrato") {
    if (value.kind != Kind::kObject) {
      r.Fail(value, "'vibrato' must be an object: {\"rate\": HZ, \"depth\": CENTS}");
    }
    // Either field may be left out and then keeps the default of VoicePlay.
    for (std::size_t i = 0; i < value.keys.size(); ++i) {
      if (value.keys[i] == "rate") {
        play.vibratoRate = r.Setting(value.items[i], "vibrato 'rate'", HostSettings::kVibratoRates);
      } else if (value.keys[i] == "depth") {
        play.vibratoDepth =
            r.Setting(value.items[i], "vibrato 'depth'", HostSettings::kVibratoDepths);
      } else {
        r.Fail(value.items[i],
               "unknown vibrato field " + Quote(value.keys[i]) + " (fields: rate, depth)");
      }
    }
  } else if (key == "notes") {
    if (value.kind != Kind::kList) {
      r.Fail(value, "'notes' must be a list of notes, not " + value.Describe());
    }
    r.CheckCount(value, PatchLimits::kMaxNotes, "notes");
    // One list feeds two: each entry lands in `notes` or in `controls`, both in the order written.
    for (const JsonNode& entry : value.items) ReadScoreEntry(r, entry, patch);
  } else if (key == "midi") {
    // The MIDI file is only named here; nothing in this step opens it.
    patch.midi = r.Name(value, "'midi'");
    patch.midiLine = value.line;
  } else if (key == "channels") {
    patch.channels = static_cast<int>(r.Setting(value, "'channels'", HostSettings::kChannelCounts));
  } else {
    return false;
  }
  return true;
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
  // Set before the loop, since ReadVoice copies it and Patch::Fail puts it in its messages.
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
    } else if (key == "automation") {
      // The readers in the condition below are tried in turn and do their work as part of the
      // test: the first to return true has stored the value and ends the chain. Only a key that
      // all three decline is unknown.
      ReadAutomation(r, value, patch);
    } else if (!ReadSoundKey(r, key, value, patch) && !ReadFileKey(r, key, value, patch) &&
               !ReadScoreKey(r, key, value, patch)) {
      r.Fail(value, "unknown field " + Quote(key) +
                        " (fields: sample_rate, format, file_format, dither, block_size, "
                        "duration, gain, out, operators, envelopes, wires, automation, voice, "
                        "voices, legato, glide, vibrato, bend_range, notes, midi, channels)");
    }
  }
  // A voice alone is enough to make sound, so a patch may leave out "operators" when it has one.
  // The reverse does not hold for notes, which need a voice.
  if (patch.operators.empty() && !patch.voice) {
    r.Fail(doc, "the patch has no 'operators' (nor a 'voice')");
  }
  if (!patch.voice && (!patch.notes.empty() || patch.midi)) {
    r.Fail(doc, "the patch has notes but no 'voice' to play them");
  }

  // This waits for the whole document, as a wire may be written above the operators it joins.
  // Automation comes last and needs both sounds complete.
  CheckReferences(patch);
  if (patch.voice) CheckReferences(*patch.voice);
  CheckAutomation(patch);
  return patch;
}

Patch LoadPatch(const std::string& path) {
  std::error_code ec;
  // With an error code the call does not throw. For a path that does not exist it returns false,
  // and the failed open below reports it. Directories are tested first because some systems let a
  // stream open one and fail only on reading.
  if (std::filesystem::is_directory(path, ec)) throw PatchError(path, 0, "is a directory");
  // Binary mode keeps the bytes as they are, with no newline translation.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PatchError(path, 0, "cannot read the patch file");
  // One byte more than a patch may hold: a larger file, or an endless one
  // such as a device, is refused without being read whole.
  std::string text(PatchLimits::kMaxBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Reading a file shorter than the buffer sets the end and fail flags, which is the normal case
  // here, so only `bad` counts as an error.
  if (in.bad()) throw PatchError(path, 0, "cannot read the patch file");
  // Cuts the buffer to the bytes really read. If it was filled to the last byte, the text is one
  // over the limit and ParsePatch refuses it; an empty file gives an empty text, which the parser
  // refuses as not JSON.
  text.resize(static_cast<std::size_t>(in.gcount()));
  return ParsePatch(text, path);
}

}  // namespace qhost
