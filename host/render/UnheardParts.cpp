/*
 * Finds the wires and envelopes of a patch whose signal ends nowhere audible and words a warning
 * for each case. ReachesHeard walks the operator links backwards from the heard operators, by
 * patch index; UnheardWarnings carries that result over to operator names, since wires refer to
 * operators by name. It then tallies the wires into unreached operators and the uses of each
 * envelope, and sorts the warnings by line.
 */
#include "host/render/UnheardParts.h"

#include <algorithm>
#include <map>
#include <utility>

#include "host/patch/Quote.h"
#include "host/render/RenderSummary.h"

namespace qhost {

namespace {

/// Whether each operator, by patch index, is heard or feeds one that is,
/// through any chain of wires.
std::vector<bool> ReachesHeard(const Patch& patch, const std::vector<OperatorLink>& links,
                               const std::vector<std::string>& heard) {
  const std::size_t n = patch.operators.size();
  std::vector<std::vector<std::size_t>> feeders(n);
  // Links are stored by their destination, because the search goes from the heard operators back
  // to their sources. Both indices must be below the number of operators.
  for (const OperatorLink& l : links) feeders[l.to].push_back(l.from);
  std::vector<bool> reaches(n, false);
  std::vector<std::size_t> pending;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::find(heard.begin(), heard.end(), patch.operators[i].name) != heard.end()) {
      reaches[i] = true;
      pending.push_back(i);
    }
  }
  while (!pending.empty()) {
    const std::size_t to = pending.back();
    pending.pop_back();
    for (std::size_t from : feeders[to]) {
      // An operator is marked before it is queued and so is queued at most once, which ends the
      // walk even on feedback loops. With A into B into C and C heard, the order is C, B, A; two
      // operators that feed only each other stay false.
      if (!reaches[from]) {
        reaches[from] = true;
        pending.push_back(from);
      }
    }
  }
  return reaches;
}

}  // namespace

std::vector<std::string> UnheardWarnings(const Patch& patch, const std::vector<OperatorLink>& links,
                                         const std::vector<std::string>& heard) {
  const std::vector<bool> reaches = ReachesHeard(patch, links, heard);
  std::map<std::string, bool> heardName;  // by operator name: whether it reaches one heard
  for (std::size_t i = 0; i < patch.operators.size(); ++i) {
    heardName[patch.operators[i].name] = reaches[i];
  }
  struct Unheard {
    int line = 0;  ///< of the first wire into it
    std::size_t wires = 0;
  };
  std::map<std::string, Unheard> intoUnheard;  // by operator name
  struct Use {
    bool wired = false;
    bool heard = false;  ///< by a wire into an operator that reaches one heard
  };
  std::map<std::string, Use> envelopeUse;  // by envelope name
  // Each envelope gets an entry up front, so one that no wire mentions still turns up below as
  // wired to nothing.
  for (const auto& entry : patch.envelopes) envelopeUse[entry.first] = {};
  for (const Wire& w : patch.wires) {
    // `at` throws std::out_of_range if a wire names an operator that the patch does not hold.
    const bool heardWire = heardName.at(w.toOperator);
    if (w.source == Wire::Source::kEnvelope) {
      Use& use = envelopeUse[w.from];
      use.wired = true;
      // One wire into a reached operator is enough to spare the envelope a warning, whatever its
      // other wires do.
      use.heard = use.heard || heardWire;
    }
    if (heardWire) continue;
    Unheard& u = intoUnheard[w.toOperator];
    // The count is still 0 at the first wire met, so the line kept is that of the first wire in
    // the patch's list.
    if (u.wires++ == 0) u.line = w.line;
  }

  const std::string heardList = "(heard: " + RenderSummary::Names(heard, ", ") + ")";
  std::vector<std::pair<int, std::string>> found;
  auto add = [&](int line, const std::string& what) {
    found.emplace_back(line, patch.file + ":" + std::to_string(line) + ": warning: " + what);
  };
  for (const auto& [op, u] : intoUnheard) {
    add(u.line, (u.wires == 1 ? std::string("the wire") : std::to_string(u.wires) + " wires") +
                    " into " + Quote(op) + (u.wires == 1 ? " reaches" : " reach") +
                    " nothing heard: " + Quote(op) + " feeds no heard operator " + heardList);
  }
  for (const auto& [name, use] : envelopeUse) {
    if (use.heard) continue;
    add(patch.envelopes.at(name).line,
        "envelope " + Quote(name) +
            (use.wired ? " reaches nothing heard " + heardList : " is wired to nothing"));
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> lines;
  for (auto& f : found) lines.push_back(std::move(f.second));
  return lines;
}

}  // namespace qhost
