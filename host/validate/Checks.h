// The body of every check, by the file that holds it; Registry.cpp lists
// them in the order they run.
#pragma once

#include "host/validate/Check.h"

namespace qhost::validate {

// BoundaryChecks.cpp
void CheckExports(CheckContext& ctx);
void CheckConstruction(CheckContext& ctx);
void CheckName(CheckContext& ctx);
void CheckReservedEntries(CheckContext& ctx);
void CheckVectorState(CheckContext& ctx);

// PinChecks.cpp
void CheckPins(CheckContext& ctx);
void CheckPinFormat(CheckContext& ctx);

// PropertyChecks.cpp
void CheckRegistration(CheckContext& ctx);
void CheckPropertyValues(CheckContext& ctx);
void CheckPropertyNotices(CheckContext& ctx);

// RenderChecks.cpp
void CheckRenderFormula(CheckContext& ctx);
void CheckRenderRules(CheckContext& ctx);
void CheckRenderArgument(CheckContext& ctx);
void CheckSampleStores(CheckContext& ctx);

// TimeBaseChecks.cpp
void CheckSampleCounter(CheckContext& ctx);
void CheckSampleRate(CheckContext& ctx);
void CheckReset(CheckContext& ctx);

// Behaviours between entries, shared buffers and the exact pitch:
// HeaderChecks.cpp, NoticeChecks.cpp, PitchChangeChecks.cpp, MuteChecks.cpp,
// NegativeCountChecks.cpp, OverlapChecks.cpp, PitchBitChecks.cpp
void CheckHeaderKept(CheckContext& ctx);
void CheckNoticeArguments(CheckContext& ctx);
void CheckPitchChange(CheckContext& ctx);
void CheckMuteFormats(CheckContext& ctx);
void CheckNegativeCounts(CheckContext& ctx);
void CheckOverlappingOutput(CheckContext& ctx);
void CheckNoteBoundaries(CheckContext& ctx);
void CheckNoteFrequencies(CheckContext& ctx);

// RobustnessChecks.cpp
void CheckSampleFormats(CheckContext& ctx);
void CheckBlockSizes(CheckContext& ctx);
void CheckSplitInvariance(CheckContext& ctx);
void CheckExtremeInputs(CheckContext& ctx);
void CheckPropertyLimits(CheckContext& ctx);
void CheckUnknownProperties(CheckContext& ctx);

// LifetimeChecks.cpp
void CheckManyInstances(CheckContext& ctx);
void CheckLifecycle(CheckContext& ctx);

// RealTimeChecks.cpp
void CheckRealTime(CheckContext& ctx);
void CheckHostMessages(CheckContext& ctx);
void CheckMemoryBalance(CheckContext& ctx);
// FpEnvironmentCheck.cpp
void CheckFpEnvironment(CheckContext& ctx);

}  // namespace qhost::validate
