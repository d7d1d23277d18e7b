// The lines typed while a patch plays, read on a thread that may allocate:
//   set OPERATOR PROPERTY VALUE   a property of an operator (of the patch,
//                                 or of the voice: in every voice), the
//                                 value written as in a patch
//   quit                          the end of play
// Blank lines and lines starting with # are nothing.
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "host/patch/Patch.h"
#include "host/render/Engine.h"
#include "host/render/PropertySetting.h"

namespace qhost {

struct LiveCommand {
  enum class Kind { kNothing, kSet, kQuit };
  Kind kind = Kind::kNothing;
  /// kSet: the setting for the engine's queue, for the start of a period.
  EngineEvent event;
};

class LiveCommands {
 public:
  /// Commands for `engine`'s operators; `source` names the lines' place in
  /// messages ("stdin").
  LiveCommands(const Engine& engine, const std::string& source);

  /// The command of line `number`. Throws PatchError "SOURCE:NUMBER: ..."
  /// for a line that is not one: an unknown command, operator or property,
  /// or a value the property does not take. A setting's event points into
  /// this object, which must outlive its play.
  LiveCommand Parse(std::string_view line, int number);

 private:
  /// The registered property named at the start of `rest` (in double
  /// quotes, or the longest name it starts with followed by a space), and
  /// what follows it.
  std::pair<std::string, std::string_view> SplitProperty(std::size_t target,
                                                         std::string_view rest) const;

  const Engine& engine_;
  Patch place_;  ///< names the source in messages
  std::deque<PropertySetting> settings_;
};

}  // namespace qhost
