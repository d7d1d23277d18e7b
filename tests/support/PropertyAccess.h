// A live effect's settings as the tests read and change them: the host
// core's, each value passed from the caller's stack.
#pragma once

#include "host/core/EffectSettings.h"

namespace qtest {

using qhost::Note;
using Settings = qhost::EffectSettings<qhost::OnStack>;

inline constexpr auto& GetFrequency = Settings::GetFrequency;
inline constexpr auto& SetFrequency = Settings::SetFrequency;
inline constexpr auto& GetMute = Settings::GetMute;
inline constexpr auto& SetMute = Settings::SetMute;
inline constexpr auto& GetNote = Settings::GetNote;
inline constexpr auto& SetNote = Settings::SetNote;
inline constexpr auto& SetSampleRate = Settings::SetSampleRate;

}  // namespace qtest
