// A live effect's settings as the tests read and change them: the host
// core's, each value passed from the caller's stack
// (qtest::Settings::SetFrequency(effect, 440.0)).
#pragma once

#include "host/core/EffectSettings.h"

namespace qtest {

using qhost::Note;
using Settings = qhost::EffectSettings<qhost::OnStack>;

}  // namespace qtest
