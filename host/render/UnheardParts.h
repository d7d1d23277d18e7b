// The parts of a patch that reach nothing heard: wires into operators whose
// output goes to no heard operator, and envelopes that feed only those, or
// nothing at all. They cost time and change no sample of the mix.
#pragma once

#include <string>
#include <vector>

#include "host/patch/Patch.h"
#include "host/render/OperatorOrder.h"

namespace qhost {

/// Warnings "FILE:LINE: warning: ..." in the order of their lines: one per
/// operator that reaches no heard operator through any wire (feedback
/// wires included) yet has wires into it, at its first one; one per
/// envelope wired to nothing or only into such operators, at its entry.
/// `links` are the wires between operators by patch index, `heard` the
/// names heard.
std::vector<std::string> UnheardWarnings(const Patch& patch, const std::vector<OperatorLink>& links,
                                         const std::vector<std::string>& heard);

}  // namespace qhost
