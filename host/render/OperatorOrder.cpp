#include "host/render/OperatorOrder.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <queue>
#include <string>

namespace qhost {

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

using Edges = std::vector<std::vector<std::size_t>>;  ///< successors of each node

/// Kahn's algorithm: every node after its predecessors, the ready node of
/// the smallest key first. Stops early (a shorter order) on a cycle.
std::vector<std::size_t> Topological(const Edges& out, const std::vector<std::size_t>& key) {
  std::vector<int> pending(out.size(), 0);
  for (const auto& successors : out) {
    for (std::size_t to : successors) ++pending[to];
  }
  using Entry = std::pair<std::size_t, std::size_t>;  // key, node
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> ready;
  for (std::size_t v = 0; v < out.size(); ++v) {
    if (pending[v] == 0) ready.push({key[v], v});
  }
  std::vector<std::size_t> order;
  while (!ready.empty()) {
    const std::size_t v = ready.top().second;
    ready.pop();
    order.push_back(v);
    for (std::size_t to : out[v]) {
      if (--pending[to] == 0) ready.push({key[to], to});
    }
  }
  return order;
}

/// Tarjan's strongly connected components, without recursion (a chain of
/// ten thousand operators is ten thousand levels deep): the component of
/// each node, numbered from 0; `count` gets how many.
std::vector<std::size_t> Components(const Edges& out, std::size_t& count) {
  const std::size_t n = out.size();
  std::vector<std::size_t> index(n, kNone), low(n, 0), component(n, kNone), stack;
  std::vector<bool> stacked(n, false);
  std::vector<std::pair<std::size_t, std::size_t>> calls;  // node, next successor
  std::size_t next = 0;
  count = 0;
  auto enter = [&](std::size_t v) {
    index[v] = low[v] = next++;
    stack.push_back(v);
    stacked[v] = true;
    calls.push_back({v, 0});
  };
  for (std::size_t root = 0; root < n; ++root) {
    if (index[root] != kNone) continue;
    enter(root);
    while (!calls.empty()) {
      const std::size_t v = calls.back().first;
      if (calls.back().second < out[v].size()) {
        const std::size_t w = out[v][calls.back().second++];
        if (index[w] == kNone) {
          enter(w);
        } else if (stacked[w]) {
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      calls.pop_back();
      if (!calls.empty()) low[calls.back().first] = std::min(low[calls.back().first], low[v]);
      if (low[v] != index[v]) continue;
      std::size_t w;
      do {
        w = stack.back();
        stack.pop_back();
        stacked[w] = false;
        component[w] = count;
      } while (w != v);
      ++count;
    }
  }
  return component;
}

/// Fails the patch at a plain wire that lies on a loop among the operators
/// not in `ordered`. Each of them waits for another one, so walking back
/// along such wires as many steps as there are operators ends on a loop,
/// and the wire into that operator is on it.
[[noreturn]] void FailOnLoop(const Patch& patch, const std::vector<OperatorLink>& links,
                             const std::vector<std::size_t>& ordered) {
  const std::size_t n = patch.operators.size();
  std::vector<bool> left(n, true);
  for (std::size_t v : ordered) left[v] = false;
  std::vector<const OperatorLink*> into(n, nullptr);  // a plain wire from another one left
  for (const OperatorLink& l : links) {
    if (!l.wire->feedback && left[l.from] && left[l.to] && into[l.to] == nullptr) {
      into[l.to] = &l;
    }
  }
  std::size_t v =
      static_cast<std::size_t>(std::find(left.begin(), left.end(), true) - left.begin());
  for (std::size_t step = 0; step < n; ++step) v = into[v]->from;
  const Wire& w = *into[v]->wire;
  if (w.from == w.toOperator) {
    patch.Fail(w.line, "wiring loop: operator '" + w.from + "' feeds its own input '" + w.toPin +
                           "'; mark the wire \"feedback\": true to feed it its previous sample");
  }
  patch.Fail(w.line, "wiring loop: operator '" + w.from + "' feeds '" + w.toOperator +
                         "', which depends on it; mark a wire of the loop \"feedback\": true "
                         "to close it with one sample of delay");
}

}  // namespace

OperatorOrder OrderOperators(const Patch& patch, const std::vector<OperatorLink>& links) {
  const std::size_t n = patch.operators.size();
  std::vector<std::size_t> patchIndex(n);
  for (std::size_t i = 0; i < n; ++i) patchIndex[i] = i;

  // The plain wires alone must leave no loop; their order ranks the
  // operators within a feedback loop.
  Edges plain(n), all(n);
  for (const OperatorLink& l : links) {
    if (!l.wire->feedback) plain[l.from].push_back(l.to);
    all[l.from].push_back(l.to);
  }
  const std::vector<std::size_t> byPlainWires = Topological(plain, patchIndex);
  if (byPlainWires.size() < n) FailOnLoop(patch, links, byPlainWires);
  std::vector<std::size_t> rank(n);
  for (std::size_t i = 0; i < n; ++i) rank[byPlainWires[i]] = i;

  // Loops closed by feedback wires, each ordered as one node among the
  // others, by its first operator in patch order.
  std::size_t count = 0;
  const std::vector<std::size_t> component = Components(all, count);
  std::vector<std::vector<std::size_t>> members(count);
  for (std::size_t v = 0; v < n; ++v) members[component[v]].push_back(v);
  std::vector<bool> loop(count, false);
  Edges between(count);
  std::vector<std::size_t> first(count);
  for (std::size_t c = 0; c < count; ++c) {
    first[c] = members[c].front();
    loop[c] = members[c].size() > 1;
  }
  for (const OperatorLink& l : links) {
    const std::size_t a = component[l.from], b = component[l.to];
    if (a == b) {
      loop[a] = true;  // within a loop, or an operator feeding itself
    } else {
      between[a].push_back(b);
    }
  }

  OperatorOrder result;
  for (std::size_t c : Topological(between, first)) {
    std::sort(members[c].begin(), members[c].end(),
              [&](std::size_t a, std::size_t b) { return rank[a] < rank[b]; });
    result.groups.push_back({result.order.size(), members[c].size(), loop[c]});
    result.order.insert(result.order.end(), members[c].begin(), members[c].end());
  }
  return result;
}

}  // namespace qhost
