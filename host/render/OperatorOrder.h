// The order in which a render processes a patch's operators, from the wires
// between them. A feedback wire carries its source's previous sample, so it
// may close a loop. The operators of a loop (those that reach one another
// through wires, or one that feeds itself) are processed together, one
// sample per Process call, in the order of their plain wires; every other
// operator alone, a block per call. A loop of plain wires alone is an error.
#pragma once

#include <cstddef>
#include <vector>

#include "host/patch/Patch.h"

namespace qhost {

/// A wire from one operator to another (or to itself), by patch index.
struct OperatorLink {
  std::size_t from = 0;
  std::size_t to = 0;
  const Wire* wire = nullptr;  ///< its line, its ends' names, whether it is feedback
};

/// Operators processed together: a run of the order.
struct OperatorGroup {
  std::size_t first = 0;  ///< position in OperatorOrder::order
  std::size_t count = 1;
  bool loop = false;  ///< a feedback loop: one sample per Process call
};

struct OperatorOrder {
  std::vector<std::size_t> order;     ///< patch indices in processing order
  std::vector<OperatorGroup> groups;  ///< in processing order, covering `order`
};

/// Every operator after those that feed it through plain wires, and a
/// loop's operators after the sources of its feedback wires from outside;
/// ties go in patch order, so a patch without feedback keeps the order of
/// its plain wires alone. Throws PatchError naming a wire of a loop that
/// has no feedback wire.
OperatorOrder OrderOperators(const Patch& patch, const std::vector<OperatorLink>& links);

}  // namespace qhost
