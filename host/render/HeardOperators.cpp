/*
 * Walks a sound's operators and wires to pick the names that are heard and, from such a list, the
 * envelopes whose end silences them.
 */
#include "host/render/HeardOperators.h"

#include <algorithm>

#include "host/reference/Identity.h"

namespace qhost {

std::vector<std::string> HeardOperators(const Patch& sound,
                                        const std::vector<std::string>& chosen) {
  std::vector<std::string> names;
  for (const std::string& name : chosen) {
    if (sound.FindOperator(name) != nullptr) names.push_back(name);
  }
  // A choice that names none of this sound's operators gives an empty list, not the defaults
  // below.
  if (!chosen.empty()) return names;
  if (!sound.heard.empty()) return sound.heard;
  for (const OperatorEntry& op : sound.operators) {
    // With A wired into B and B back into A by feedback, only B is heard; a wire from an operator
    // to itself does not count either.
    const bool feeds = std::any_of(sound.wires.begin(), sound.wires.end(), [&](const Wire& w) {
      return w.source == Wire::Source::kOperator && w.from == op.name && !w.feedback &&
             w.toOperator != op.name;
    });
    if (!feeds) names.push_back(op.name);
  }
  return names;
}

std::vector<std::string> SilencingEnvelopes(const Patch& sound,
                                            const std::vector<std::string>& heard) {
  const std::string ampl = reference::kInputPinNames[reference::kAmplPin];
  std::vector<std::string> envelopes;
  for (const std::string& op : heard) {
    bool fed = false;
    for (const Wire& w : sound.wires) {
      if (w.toOperator != op || w.toPin != ampl) continue;
      // Another source could keep the operator sounding, so one such wire discards the envelopes
      // gathered so far.
      if (w.source != Wire::Source::kEnvelope) return {};
      fed = true;
      if (std::find(envelopes.begin(), envelopes.end(), w.from) == envelopes.end()) {
        envelopes.push_back(w.from);
      }
    }
    if (!fed) return {};
  }
  return envelopes;
}

}  // namespace qhost
