// Moving an instance's sample counter on without rendering up to it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "host/core/Block.h"

namespace qhost {

/// Adds `samples` to an instance's sample counter the quickest way: blocks
/// of `BlockType` (a BasicBlock) without output data, each of at most
/// INT32_MAX samples. Returns whether every block's Process returned 1.
template <class BlockType = Block>
bool AdvanceCounter(void* effect, uint32_t samples) {
  bool allReturnedOne = true;
  while (samples > 0) {
    const uint32_t n = std::min<uint32_t>(samples, std::numeric_limits<int32_t>::max());
    BlockType b(SampleFormat::kFloat64, 1);
    b.phase.Fill(0);
    b.ampl.Fill(1);
    b.out.record()->data = nullptr;
    for (auto* pin : {&b.phase, &b.ampl, &b.out}) pin->SetCount(n);
    allReturnedOne &= b.Run(effect) == 1;
    samples -= n;
  }
  return allReturnedOne;
}

}  // namespace qhost
