#include "Patch.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace qhost {

namespace {

using nlohmann::json;

/// Line of every value in a JSON text, by its path ("/wires/2/to"). The
/// parsed document has no positions, so this small scanner walks the same
/// text (comments included) and notes where each key or element starts.
class LineIndex {
 public:
  explicit LineIndex(const std::string& text) : text_(text) { Scan(); }

  int Line(const std::string& path) const {
    auto it = lines_.find(path);
    return it == lines_.end() ? 0 : it->second.first;
  }
  /// Byte offset of the value's key or first character; order of the text.
  std::size_t Offset(const std::string& path) const {
    auto it = lines_.find(path);
    return it == lines_.end() ? 0 : it->second.second;
  }

 private:
  struct Frame {
    bool object;
    std::string base;
    int index = 0;
    std::string key;
    bool expectKey = true;
  };

  void Scan() {
    int line = 1;
    std::size_t pos = 0;
    std::vector<Frame> stack;
    auto valueStarts = [&](int at) {
      if (stack.empty()) {
        lines_.emplace("", std::pair{at, pos});
        return;
      }
      Frame& f = stack.back();
      if (!f.object) lines_.emplace(f.base + "/" + std::to_string(f.index), std::pair{at, pos});
    };
    auto pathOfValue = [&]() -> std::string {
      if (stack.empty()) return "";
      const Frame& f = stack.back();
      return f.object ? f.base + "/" + f.key : f.base + "/" + std::to_string(f.index);
    };
    const std::size_t n = text_.size();
    for (std::size_t i = 0; i < n; ++i) {
      const char c = text_[i];
      pos = i;
      if (c == '\n') {
        ++line;
      } else if (c == '/' && i + 1 < n && text_[i + 1] == '/') {
        while (i < n && text_[i] != '\n') ++i;
        --i;
      } else if (c == '/' && i + 1 < n && text_[i + 1] == '*') {
        i += 2;
        while (i + 1 < n && !(text_[i] == '*' && text_[i + 1] == '/')) {
          if (text_[i] == '\n') ++line;
          ++i;
        }
        ++i;
      } else if (c == '"') {
        std::string s;
        ++i;
        while (i < n && text_[i] != '"') {
          if (text_[i] == '\\' && i + 1 < n) ++i;
          s += text_[i];
          ++i;
        }
        if (!stack.empty() && stack.back().object && stack.back().expectKey) {
          stack.back().key = s;
          stack.back().expectKey = false;
          lines_.emplace(stack.back().base + "/" + s, std::pair{line, pos});
        } else {
          valueStarts(line);
        }
      } else if (c == '{' || c == '[') {
        valueStarts(line);
        stack.push_back(Frame{c == '{', pathOfValue(), 0, "", true});
      } else if (c == '}' || c == ']') {
        if (!stack.empty()) stack.pop_back();
      } else if (c == ',') {
        if (!stack.empty()) {
          if (stack.back().object) {
            stack.back().expectKey = true;
          } else {
            ++stack.back().index;
          }
        }
      } else if (c != ' ' && c != '\t' && c != '\r' && c != ':') {
        // A number or literal: note it, then skip to its end.
        valueStarts(line);
        while (i + 1 < n && std::string(",]} \t\r\n/").find(text_[i + 1]) == std::string::npos) {
          ++i;
        }
      }
    }
  }

  const std::string& text_;
  std::map<std::string, std::pair<int, std::size_t>> lines_;
};

class Reader {
 public:
  Reader(const std::string& text, const std::string& file) : index_(text), file_(file) {}

  [[noreturn]] void Fail(const std::string& path, const std::string& message) const {
    const int line = index_.Line(path);
    throw PatchError(file_ + (line > 0 ? ":" + std::to_string(line) : "") + ": " + message);
  }

  double Number(const json& value, const std::string& path, const std::string& what) const {
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (!value.is_number()) Fail(path, what + " must be a number, not " + value.dump());
    return value.get<double>();
  }

  double NonNegative(const json& value, const std::string& path, const std::string& what) const {
    const double v = Number(value, path, what);
    if (!(v >= 0) || !std::isfinite(v)) Fail(path, what + " must be a finite number >= 0");
    return v;
  }

  std::string String(const json& value, const std::string& path, const std::string& what) const {
    if (!value.is_string()) Fail(path, what + " must be a string, not " + value.dump());
    return value.get<std::string>();
  }

  int Line(const std::string& path) const { return index_.Line(path); }
  std::size_t Offset(const std::string& path) const { return index_.Offset(path); }

 private:
  LineIndex index_;
  std::string file_;
};

Envelope ReadEnvelope(const Reader& r, const json& entry, const std::string& path) {
  if (!entry.is_object()) r.Fail(path, "an envelope must be an object of times and levels");
  Envelope e;
  const std::map<std::string, double Envelope::*> fields = {
      {"delay", &Envelope::delay},     {"attack", &Envelope::attack},
      {"peak", &Envelope::peak},       {"decay", &Envelope::decay},
      {"sustain", &Envelope::sustain}, {"release", &Envelope::release}};
  for (const auto& [key, value] : entry.items()) {
    const std::string at = path + "/" + key;
    if (key == "gate") {
      e.gate = r.NonNegative(value, at, "envelope 'gate'");
    } else if (auto it = fields.find(key); it != fields.end()) {
      const bool isTime = key == "delay" || key == "attack" || key == "decay" || key == "release";
      e.*(it->second) = isTime ? r.NonNegative(value, at, "envelope '" + key + "'")
                               : r.Number(value, at, "envelope '" + key + "'");
      if (!std::isfinite(e.*(it->second))) r.Fail(at, "envelope '" + key + "' must be finite");
    } else {
      r.Fail(at, "unknown envelope field '" + key +
                     "' (fields: delay, attack, peak, decay, sustain, release, gate)");
    }
  }
  return e;
}

/// "op.pin" -> (op, pin).
std::pair<std::string, std::string> SplitTarget(const Reader& r, const std::string& target,
                                                const std::string& path) {
  const auto dot = target.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == target.size()) {
    r.Fail(path, "wire target '" + target + "' must be OPERATOR.INPUT, e.g. \"carrier.phase\"");
  }
  return {target.substr(0, dot), target.substr(dot + 1)};
}

Wire ReadWire(const Reader& r, const json& entry, const std::string& path) {
  if (!entry.is_object()) {
    r.Fail(path, "a wire must be an object with \"to\" and one of \"from\", \"const\", \"env\"");
  }
  Wire w;
  w.line = r.Line(path);
  int sources = 0;
  bool haveTo = false;
  for (const auto& [key, value] : entry.items()) {
    const std::string at = path + "/" + key;
    if (key == "from") {
      w.source = Wire::Source::kOperator;
      w.from = r.String(value, at, "wire 'from'");
      ++sources;
    } else if (key == "const") {
      w.source = Wire::Source::kConstant;
      w.value = r.Number(value, at, "wire 'const'");
      ++sources;
    } else if (key == "env") {
      w.source = Wire::Source::kEnvelope;
      w.from = r.String(value, at, "wire 'env'");
      ++sources;
    } else if (key == "to") {
      std::tie(w.toOperator, w.toPin) = SplitTarget(r, r.String(value, at, "wire 'to'"), at);
      haveTo = true;
    } else if (key == "gain") {
      w.gain = r.Number(value, at, "wire 'gain'");
      if (!std::isfinite(w.gain)) r.Fail(at, "wire 'gain' must be finite");
    } else {
      r.Fail(at, "unknown wire field '" + key + "' (fields: from, const, env, to, gain)");
    }
  }
  if (sources != 1) r.Fail(path, "a wire needs exactly one of \"from\", \"const\", \"env\"");
  if (!haveTo) r.Fail(path, "a wire needs a \"to\" (OPERATOR.INPUT)");
  return w;
}

}  // namespace

double Envelope::At(double t, double duration) const {
  const double off = gate.value_or(std::max(0.0, duration - release));
  auto held = [&](double time) {
    const double s = time - delay;
    if (s < 0) return 0.0;
    if (s < attack) return peak * (s / attack);
    if (s < attack + decay) return peak + (sustain - peak) * ((s - attack) / decay);
    return sustain;
  };
  if (t < off) return held(t);
  const double level = held(off);
  if (release <= 0) return 0.0;
  const double r = (t - off) / release;
  return r >= 1 ? 0.0 : level * (1 - r);
}

const OperatorEntry* Patch::FindOperator(const std::string& name) const {
  for (const OperatorEntry& op : operators) {
    if (op.name == name) return &op;
  }
  return nullptr;
}

void Patch::Fail(int line, const std::string& message) const {
  throw PatchError(file + (line > 0 ? ":" + std::to_string(line) : "") + ": " + message);
}

Patch ParsePatch(const std::string& text, const std::string& file) {
  json doc;
  try {
    doc = json::parse(text, nullptr, true, /*ignore_comments=*/true);
  } catch (const json::parse_error& error) {
    // Byte position -> line for the message.
    int line = 1;
    const std::size_t upTo = std::min<std::size_t>(error.byte, text.size());
    for (std::size_t i = 0; i + 1 < upTo; ++i) line += text[i] == '\n';
    std::string what = error.what();
    const auto colon = what.find("syntax error");
    if (colon != std::string::npos) what = what.substr(colon);
    throw PatchError(file + ":" + std::to_string(line) + ": not valid JSON: " + what);
  }
  const Reader r(text, file);
  if (!doc.is_object()) r.Fail("", "a patch must be a JSON object");

  Patch patch;
  patch.file = file;
  std::map<std::string, std::size_t> order;
  // The operators' names first: ordering is the text's, which the parsed
  // object (sorted by key) does not keep.
  for (const auto& [key, value] : doc.items()) {
    const std::string at = "/" + key;
    if (key == "sample_rate") {
      const double v = r.Number(value, at, "'sample_rate'");
      if (!(v >= 1 && v <= 1e7) || v != std::floor(v)) {
        r.Fail(at, "'sample_rate' must be a whole number from 1 to 10000000");
      }
      patch.sampleRate = static_cast<int>(v);
    } else if (key == "format") {
      patch.format = r.String(value, at, "'format'");
    } else if (key == "block_size") {
      const double v = r.Number(value, at, "'block_size'");
      if (!(v >= 1 && v <= 1 << 20) || v != std::floor(v)) {
        r.Fail(at, "'block_size' must be a whole number from 1 to 1048576");
      }
      patch.blockSize = static_cast<int>(v);
    } else if (key == "duration") {
      const double v = r.Number(value, at, "'duration'");
      if (!(v > 0 && v <= 3600)) r.Fail(at, "'duration' must be seconds, > 0 and <= 3600");
      patch.duration = v;
    } else if (key == "gain") {
      patch.gain = r.Number(value, at, "'gain'");
      if (!std::isfinite(*patch.gain)) r.Fail(at, "'gain' must be finite");
    } else if (key == "out") {
      patch.heardLine = r.Line(at);
      if (value.is_string()) {
        patch.heard.push_back(value.get<std::string>());
      } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) {
          patch.heard.push_back(r.String(value[i], at + "/" + std::to_string(i), "'out' entry"));
        }
      } else {
        r.Fail(at, "'out' must be an operator name or a list of them");
      }
    } else if (key == "operators") {
      if (!value.is_object() || value.empty()) {
        r.Fail(at, "'operators' must be an object: name -> {property: value, ...}");
      }
      for (const auto& [name, entry] : value.items()) {
        const std::string opAt = at + "/" + name;
        if (name.empty() || name.find('.') != std::string::npos) {
          r.Fail(opAt, "operator name '" + name + "' must be non-empty and contain no '.'");
        }
        if (!entry.is_object()) r.Fail(opAt, "operator '" + name + "' must be an object");
        OperatorEntry op;
        op.name = name;
        op.line = r.Line(opAt);
        order[name] = r.Offset(opAt);
        for (const auto& [property, v] : entry.items()) {
          const std::string pAt = opAt + "/" + property;
          PropertyValue pv;
          pv.line = r.Line(pAt);
          if (v.is_array()) {
            for (std::size_t i = 0; i < v.size(); ++i) {
              pv.numbers.push_back(r.Number(v[i], pAt + "/" + std::to_string(i),
                                            "property '" + property + "' values"));
            }
          } else {
            pv.numbers.push_back(r.Number(v, pAt, "property '" + property + "'"));
          }
          op.properties.emplace_back(property, pv);
        }
        patch.operators.push_back(std::move(op));
      }
    } else if (key == "envelopes") {
      if (!value.is_object()) r.Fail(at, "'envelopes' must be an object: name -> {...}");
      for (const auto& [name, entry] : value.items()) {
        patch.envelopes[name] = ReadEnvelope(r, entry, at + "/" + name);
      }
    } else if (key == "wires") {
      if (!value.is_array()) r.Fail(at, "'wires' must be a list");
      for (std::size_t i = 0; i < value.size(); ++i) {
        patch.wires.push_back(ReadWire(r, value[i], at + "/" + std::to_string(i)));
      }
    } else {
      r.Fail(at, "unknown field '" + key +
                     "' (fields: sample_rate, format, block_size, duration, gain, out, "
                     "operators, envelopes, wires)");
    }
  }
  if (patch.operators.empty()) r.Fail("", "the patch has no 'operators'");
  std::sort(patch.operators.begin(), patch.operators.end(),
            [&](const OperatorEntry& a, const OperatorEntry& b) {
              return order[a.name] < order[b.name];
            });

  // References between the parts.
  for (const Wire& w : patch.wires) {
    if (patch.FindOperator(w.toOperator) == nullptr) {
      patch.Fail(w.line, "wire into unknown operator '" + w.toOperator + "'");
    }
    if (w.source == Wire::Source::kOperator && patch.FindOperator(w.from) == nullptr) {
      patch.Fail(w.line, "wire from unknown operator '" + w.from + "'");
    }
    if (w.source == Wire::Source::kEnvelope && patch.envelopes.count(w.from) == 0) {
      patch.Fail(w.line, "wire from unknown envelope '" + w.from + "'");
    }
  }
  for (const std::string& name : patch.heard) {
    if (patch.FindOperator(name) == nullptr) {
      patch.Fail(patch.heardLine, "'out' names unknown operator '" + name + "'");
    }
  }
  return patch;
}

Patch LoadPatch(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw PatchError(path + ": is a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PatchError(path + ": cannot read the patch file");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw PatchError(path + ": cannot read the patch file");
  return ParsePatch(text.str(), path);
}

}  // namespace qhost
