/*
 * Turns a typed line into a command, checking it against the operators and properties of the
 * engine it was given. Parse peels off the verb and the operator, SplitProperty separates the
 * property from its value, and the resolved setting is kept in settings_ while the returned event
 * points to it. Nothing is queued here; that is left to the caller.
 */
#include "host/play/LiveCommands.h"

#include <algorithm>

#include "host/patch/Quote.h"

namespace qhost {

namespace {

// The carriage return counts as space, so lines ending in CR LF parse like the others.
constexpr std::string_view kSpace = " \t\r";

std::string_view Trim(std::string_view s) {
  const std::size_t from = s.find_first_not_of(kSpace);
  if (from == std::string_view::npos) return {};
  return s.substr(from, s.find_last_not_of(kSpace) - from + 1);
}

/// The first word of `s` and the rest, trimmed.
std::pair<std::string_view, std::string_view> FirstWord(std::string_view s) {
  s = Trim(s);
  // Without a space the search gives npos; clamped to the size, it makes the whole text the word
  // and leaves the rest empty.
  const std::size_t end = std::min(s.find_first_of(kSpace), s.size());
  return {s.substr(0, end), Trim(s.substr(end))};
}

}  // namespace

// The engine is held by reference and must outlive this object.
LiveCommands::LiveCommands(const Engine& engine, const std::string& source) : engine_(engine) {
  place_.file = source;
}

std::pair<std::string, std::string_view> LiveCommands::SplitProperty(std::size_t target,
                                                                     std::string_view rest) const {
  if (!rest.empty() && rest[0] == '"') {
    const std::size_t close = rest.find('"', 1);
    if (close != std::string_view::npos) {
      return {std::string(rest.substr(1, close - 1)), Trim(rest.substr(close + 1))};
    }
  }
  std::size_t best = 0;
  for (const PropertyInfo& p : engine_.PropertiesOf(target)) {
    const std::size_t n = p.name.size();
    // The name must end at a space or at the end of the line. With properties "Gain" and "Gain
    // Fine", the text "Gain Fine 3" matches both and the longer wins, leaving "3"; "Gainer 3"
    // matches neither.
    if (n > best && rest.substr(0, n) == p.name &&
        (rest.size() == n || kSpace.find(rest[n]) != std::string_view::npos)) {
      best = n;
    }
  }
  // No known name fits, so the first word is passed on as the property for ResolveSetting to deal
  // with.
  if (best == 0) {
    const auto [word, after] = FirstWord(rest);
    return {std::string(word), after};
  }
  return {std::string(rest.substr(0, best)), Trim(rest.substr(best))};
}

LiveCommand LiveCommands::Parse(std::string_view line, int number) {
  LiveCommand command;
  const auto [verb, rest] = FirstWord(line);
  if (verb.empty() || verb[0] == '#') return command;
  // "quit" followed by anything else falls through to the unknown command message.
  if (verb == "quit" && rest.empty()) {
    command.kind = LiveCommand::Kind::kQuit;
    return command;
  }
  if (verb != "set") {
    place_.Fail(number, "unknown command " + Quote(line) +
                            " (commands: set OPERATOR PROPERTY VALUE, quit)");
  }
  const auto [op, afterOp] = FirstWord(rest);
  const std::optional<std::size_t> target = engine_.FindOperator(std::string(op));
  if (!target) {
    std::string known;
    for (const std::string& name : engine_.order()) known += (known.empty() ? "" : ", ") + name;
    // Fail has to leave by an exception, as target is dereferenced below.
    place_.Fail(number, op.empty() ? "set needs an OPERATOR, a PROPERTY and a VALUE"
                                   : "no operator " + Quote(op) + " (operators: " + known + ")");
  }
  const auto [property, value] = SplitProperty(*target, afterOp);
  if (property.empty() || value.empty()) {
    place_.Fail(number, "set needs an OPERATOR, a PROPERTY and a VALUE");
  }
  // A deque keeps references to its elements valid while it grows at the end, so events handed out
  // earlier still point to their settings. Entries are not removed, so each resolved setting stays
  // until this object is destroyed.
  PropertySetting& setting = settings_.emplace_back(
      ResolveSetting(place_, std::string(op), engine_.PropertiesOf(*target), property,
                     ParsePropertyValue(property, value, place_.file, number)));
  setting.source = place_.file;
  engine_.CheckSetting(*target, setting, false, place_);
  command.kind = LiveCommand::Kind::kSet;
  command.event.kind = EngineEvent::Kind::kSetting;
  command.event.target = *target;
  command.event.setting = &setting;
  command.event.line = number;
  return command;
}

}  // namespace qhost
