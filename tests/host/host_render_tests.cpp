// Patches, rendering and output files of the host tool. Rendering runs on
// the small test effect, whose oscillator is complete, so that these tests
// exercise the host's own work: wiring, order, scaling and files.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <random>

#include "host/core/Module.h"
#include "host/patch/JsonNode.h"
#include "host/patch/Patch.h"
#include "host/patch/PatchLimits.h"
#include "host/patch/Quote.h"
#include "host/reference/Oscillator.h"
#include "host/reference/ReferenceLogPow.h"
#include "host/render/FileFormat.h"
#include "host/render/FourierAnalysis.h"
#include "host/render/NyquistCheck.h"
#include "host/render/OutputLevel.h"
#include "host/render/Picture.h"
#include "host/render/Quantizer.h"
#include "host/render/RenderSummary.h"
#include "host/render/Renderer.h"
#include "host/render/WavFile.h"
#include "tests/support/PngSize.h"
#include "tests/support/WavBytes.h"

namespace {

namespace fs = std::filesystem;
using qhost::FileFormat;
using qhost::ParsePatch;
using qhost::PatchError;
using qhost::SampleFormat;

using qhost::reference::kTwoPi;

// Gives the message of the refusal, or an empty string when the text is accepted. A caller that
// searches for a fragment therefore fails on wrongly accepted text too. An exception of another
// type passes through and fails the test.
std::string PatchErrorOf(const std::string& text) {
  try {
    ParsePatch(text, "p.json");
  } catch (const PatchError& e) {
    return e.what();
  }
  return "";
}

TEST(Patch, ReadsOperatorsEnvelopesWiresWithComments) {
  const auto p = ParsePatch(R"(// a comment
{
  "sample_rate": 44100, /* inline */ "duration": 0.5, "format": "int16",
  "operators": { "m": {"Frequency": 3}, "c": {"Octave - Semitones - Cents": [4, 9, 0]} },
  "envelopes": { "e": {"attack": 0.1, "sustain": 0.5} },
  "wires": [ {"from": "m", "to": "c.phase", "gain": 2}, {"const": 0.5, "to": "m.ampl"},
             {"env": "e", "to": "c.ampl"} ],
  "out": "c"
})",
                            "p.json");
  EXPECT_EQ(p.sampleRate, 44100);
  EXPECT_EQ(p.format, "int16");
  ASSERT_EQ(p.operators.size(), 2u);
  EXPECT_EQ(p.operators[0].name, "m");  // order of the text, not of the keys
  EXPECT_EQ(p.operators[0].line, 4);
  ASSERT_EQ(p.operators[1].properties.size(), 1u);
  EXPECT_EQ(p.operators[1].properties[0].second.numbers, (std::vector<double>{4, 9, 0}));
  ASSERT_EQ(p.wires.size(), 3u);
  EXPECT_EQ(p.wires[0].source, qhost::Wire::Source::kOperator);
  EXPECT_EQ(p.wires[0].toOperator, "c");
  EXPECT_EQ(p.wires[0].toPin, "phase");
  // The pin and the gain come from one wire, "c.phase" with gain 2: the target is split at the dot
  // into operator and input. The second wire carries a constant, which is kept in value instead of
  // in from.
  EXPECT_EQ(p.wires[0].gain, 2);
  EXPECT_EQ(p.wires[1].value, 0.5);
  EXPECT_EQ(p.wires[2].line, 7);
  // "out" is written as a single string here, and is read as a list of one name.
  EXPECT_EQ(p.heard, std::vector<std::string>{"c"});
}

// Each text is refused with a message that must contain the fragment, which mostly includes the
// line. The newlines inside the texts are placed so that a wrong choice of line shows.
TEST(Patch, ErrorsNameFileLineAndProblem) {
  struct Case {
    const char* text;
    const char* fragment;
  };
  const Case cases[] = {
      {"{\n  \"operators\": {\"a\": {}},\n  \"wires\": [\n", "p.json:3: not valid JSON"},
      {"{\"operators\": {\"a\": {}},\n \"colour\": 1}", "p.json:2: unknown field 'colour'"},
      {"{\"operators\": {\"a\": {}},\n\"wires\": [\n {\"from\": \"b\", \"to\": \"a.phase\"}]}",
       "p.json:3: wire from unknown operator 'b'"},
      {"{\"operators\": {\"a\": {}},\n\"wires\": [{\"const\": 1,\n \"to\": \"z.ampl\"}]}",
       "p.json:2: wire into unknown operator 'z'"},
      {"{\"operators\": {\"a\": {}}, \"wires\": [{\"const\": 1, \"to\": \"a\"}]}",
       "must be OPERATOR.INPUT"},
      {"{\"operators\": {\"a\": {}}, \"wires\": [{\"to\": \"a.phase\"}]}",
       "exactly one of \"from\", \"const\", \"env\""},
      {"{\"operators\": {\"a\": {}}, \"envelopes\": {\"e\": {\"atack\": 1}}}",
       "unknown envelope field 'atack'"},
      {"{\"operators\": {\"a\": {}}, \"envelopes\": {\"e\": {\"decay\": -1}}}",
       "'decay' must be a number >= 0"},
      {"{\"operators\": {\"a\": {}},\n\"out\": [\"b\"]}", "p.json:2: 'out' names unknown operator"},
      {"{\"sample_rate\": 0, \"operators\": {\"a\": {}}}", "'sample_rate' must be"},
      {"{\"duration\": -1, \"operators\": {\"a\": {}}}", "'duration' must be"},
      {"{\"sample_rate\": 8000,\n \"operators\": {}}",
       "p.json:2: 'operators' is empty: a patch needs at least one"},
      {"{\"operators\": [{}]}",
       "'operators' must be an object: name -> {property: value, ...}, "
       "not a list"},
      {"[1, 2]", "a patch must be a JSON object"},
      {"", "not valid JSON"},
      // Lines: a number's end, a comment over several lines, a value on the
      // line after its key, the opening of a comment that never closes.
      {"{\"operators\": {\"a\": {}}, \"wires\": [5\n]}", "p.json:1: a wire must be an object"},
      {"/* one\ntwo */ {\"operators\": {\"a\": {}},\n\n \"colour\": 1}",
       "p.json:4: unknown field 'colour'"},
      {"{\"operators\": {\"a\": {}},\n \"dither\": 1}",
       "p.json:2: 'dither' must be true or false, not the number 1"},
      {"{\"operators\": {\"a\": {}},\n \"file_format\": 16}",
       "p.json:2: 'file_format' must be a string, not the number 16"},
      {"{\"operators\": {\"a\": {}}, \"gain\":\n \"loud\"}",
       "p.json:1: 'gain' must be a number, not the string 'loud'"},
      // true and false are not numbers.
      {"{\"operators\": {\"a\": {}},\n \"gain\": true}",
       "p.json:2: 'gain' must be a number, not true"},
      {"{\"operators\": {\"a\": {}}, \"envelopes\": {\"e\": {\"peak\": false}}}",
       "envelope 'peak' must be a number, not false"},
      {"{\"operators\": {\"a\": {}}\n /* open\n\n", "p.json:2: not valid JSON: a /* comment here"},
      {"{\"operators\": {\"a\": {}}, /* x */ \"out\": /* open", "p.json:1: not valid JSON: a /*"},
      // What the parser refuses, in the tool's words.
      {"{\"operators\": {\"a\": {}},\n \"gain\": 1e999}",
       "p.json:2: the number '1e999' is beyond the range of a double"},
      {"{\"operators\": {\"a\": {\"Frequency\": [1,\n -2e400]}}}", "p.json:2: the number '-2e400'"},
      {"{\"operators\": {\n\"caf\xC3(\": {}}}",
       "p.json:2: not valid JSON: invalid string: ill-formed UTF-8 byte; last read: '\"caf\\xC3('"},
      {"{\"operators\": {\"a\": {}}\n,}", "p.json:2: not valid JSON: unexpected '}'"},
      {"{\"operators\": {\"a\": {}}} x", "p.json:1: not valid JSON"},
      {"{\"operators\": {\"a\": {},\n \"a\": {}}}",
       "p.json:2: the key 'a' is written twice in one object (also on line 1)"},
      // Wrong types, described briefly.
      {"{\"operators\": {\"a\": {}}, \"wires\": {}}", "'wires' must be a list, not an object"},
      {"{\"operators\": {\"a\": 5}}", "operator 'a' must be an object, not the number 5"},
      {"{\"operators\": {\"a\": {\"Frequency\": [[1]]}}}",
       "property 'Frequency' values must be a number, not a list"},
      {"{\"operators\": {\"a\": {}}, \"out\": null}", "'out' must be an operator name"},
      {"{\"operators\": {\"a\": {}}, \"envelopes\": {\"e\": []}}", "must be an object"},
      // Names stay printable and short in every message.
      {"{\"operators\": {\"a\\nb\": {}}}", "operator name 'a\\x0Ab' must not hold control"},
      {"{\"operators\": {\"a\": {\"Fre\\u0085q\": 1}}}", "property name 'Fre\\xC2\\x85q'"},
      {"{\"operators\": {\"a.b\": {}}}", "operator name 'a.b' must not contain '.'"},
      {"{\"operators\": {\"\": {}}}", "operator name must not be empty"},
      {"{\"operators\": {\"a\": {}}, \"wires\": [{\"const\": 1, \"to\": \"a.\\t\"}]}",
       "wire 'to' 'a.\\x09' must not hold control characters"},
      // Feedback wires.
      {"{\"operators\": {\"a\": {}},\n \"wires\": [{\"const\": 1, \"to\": \"a.phase\",\n "
       "\"feedback\": true}]}",
       "p.json:2: only a wire from an operator (\"from\") can be feedback"},
      {"{\"operators\": {\"a\": {}}, \"wires\": [{\"from\": \"a\", \"to\": \"a.phase\",\n "
       "\"feedback\": 1}]}",
       "p.json:2: wire 'feedback' must be true or false, not the number 1"},
      // Automation events.
      {"{\"operators\": {\"a\": {}},\n \"automation\": {}}",
       "p.json:2: 'automation' must be a list of events, not an object"},
      {"{\"operators\": {\"a\": {}}, \"automation\": [\n 3]}",
       "p.json:2: an automation event must be an object"},
      {"{\"operators\": {\"a\": {}}, \"automation\": [\n {\"op\": \"a\", \"Mute\": 1}]}",
       "p.json:2: an automation event needs \"at\" (seconds from the start)"},
      {"{\"operators\": {\"a\": {}}, \"automation\": [{\"at\": 1, \"Mute\": 1}]}",
       "an automation event needs \"op\" (the operator it changes)"},
      {"{\"operators\": {\"a\": {}}, \"automation\": [{\"at\": 1, \"op\": \"a\"}]}",
       "an automation event needs a property to set"},
      {"{\"operators\": {\"a\": {}}, \"automation\": [{\"at\":\n -1, \"op\": \"a\", \"Mute\": 1}]}",
       "p.json:1: automation 'at' must be a number >= 0"},
      {"{\"operators\": {\"a\": {}}, \"automation\": [{\"at\": 1, \"op\": \"a\", \"Mute\": 1,\n "
       "\"Frequency\": 3}]}",
       "p.json:2: an automation event sets one property; this one sets 'Mute' and 'Frequency'"},
      {"{\"operators\": {\"a\": {}}, \"automation\": [{\"at\": 1, \"op\": 5, \"Mute\": 1}]}",
       "automation 'op' must be a string, not the number 5"},
      {"{\"operators\": {\"a\": {}}, \"automation\": [\n {\"at\": 1, \"op\": \"b\", \"Mute\": 1}]}",
       "p.json:2: automation event for unknown operator 'b'"},
  };
  for (const Case& c : cases) {
    const std::string message = PatchErrorOf(c.text);
    // Text that parses leaves message empty, and no fragment is found in it, so a mistake that
    // goes unnoticed fails here and prints the text that caused it.
    EXPECT_NE(message.find(c.fragment), std::string::npos) << c.text << "\n  -> " << message;
    // Several texts hold newlines, one of them inside an operator's name, and none may carry over
    // into the message.
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

// Counts just at each limit are read; one more is refused, naming the
// count, before anything is built from it. The texts are made here.
TEST(Patch, LimitsAreExactBounds) {
  using L = qhost::PatchLimits;
  // Joins n items with commas. The item is a function of its index, so that callers can make names
  // that differ where the object's keys must.
  auto repeat = [](std::size_t n, const std::function<std::string(std::size_t)>& item) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) out += ',';
      out += item(i);
    }
    return out;
  };
  auto operators = [&](std::size_t n) {
    // The index makes every key different. With equal keys the reader would refuse the text for a
    // repeated key, and the limit would not be reached.
    const auto entry = [](std::size_t i) {
      return std::string("\"o").append(std::to_string(i)).append("\": {}");
    };
    return std::string("{\"operators\": {").append(repeat(n, entry)).append("}}");
  };
  // One limit: text builds a patch with any number of the thing, count reads that number back from
  // the parsed patch, and refusal is the whole message expected for one too many.
  struct Case {
    std::function<std::string(std::size_t)> text;
    std::size_t limit;
    std::function<std::size_t(const qhost::Patch&)> count;
    const char* refusal;
  };
  // The limits come from PatchLimits, but the refusals spell them out as digits. Changing a
  // constant there means changing the matching message here as well.
  const Case cases[] = {
      {operators, L::kMaxOperators, [](const qhost::Patch& p) { return p.operators.size(); },
       "p.json:1: 10001 operators; a patch may have at most 10000"},
      {[&](std::size_t n) {
         // All the wires go into the same input. Several wires into one pin are allowed, so the
         // number of wires is the only thing that can be refused.
         return "{\"operators\": {\"a\": {}},\n \"wires\": [" +
                repeat(n, [](std::size_t) { return "{\"const\": 0, \"to\": \"a.ampl\"}"; }) + "]}";
       },
       L::kMaxWires, [](const qhost::Patch& p) { return p.wires.size(); },
       "p.json:2: 20001 wires; a patch may have at most 20000"},
      {[&](std::size_t n) {
         // Envelopes are members of an object, so like the operators they need a name of their own
         // each: e0, e1 and so on.
         return "{\"operators\": {\"a\": {}}, \"envelopes\": {" +
                repeat(n, [](std::size_t i) { return "\"e" + std::to_string(i) + "\": {}"; }) +
                "}}";
       },
       L::kMaxEnvelopes, [](const qhost::Patch& p) { return p.envelopes.size(); },
       "p.json:1: 10001 envelopes; a patch may have at most 10000"},
      {[&](std::size_t n) {
         // The same operator is named n times, and the count expected is n: entries of "out" are
         // counted as written, without merging repeats.
         return "{\"operators\": {\"a\": {}}, \"out\": [" +
                repeat(n, [](std::size_t) { return "\"a\""; }) + "]}";
       },
       L::kMaxHeard, [](const qhost::Patch& p) { return p.heard.size(); },
       "p.json:1: 10001 'out' entries; a patch may have at most 10000"},
      {[&](std::size_t n) {
         // No module is asked while a patch is parsed, so the made-up property 'P' is accepted and
         // the length of its list is all that matters.
         return "{\"operators\": {\"a\": {\"P\": [" + repeat(n, [](std::size_t) { return "0"; }) +
                "]}}}";
       },
       L::kMaxListLength,
       [](const qhost::Patch& p) { return p.operators[0].properties[0].second.numbers.size(); },
       "p.json:1: 1001 numbers in property 'P'; a patch may have at most 1000"},
      {[&](std::size_t n) {
         // Events may be equal in every part, with the same time, operator and property, so one
         // repeated event is enough to reach the limit.
         return "{\"operators\": {\"a\": {}}, \"automation\": [" +
                repeat(n, [](std::size_t) { return "{\"at\": 0, \"op\": \"a\", \"Mute\": 0}"; }) +
                "]}";
       },
       L::kMaxEvents, [](const qhost::Patch& p) { return p.automation.size(); },
       "p.json:1: 20001 automation events; a patch may have at most 20000"},
      {[](std::size_t n) { return "{\"operators\": {\"" + std::string(n, 'n') + "\": {}}}"; },
       L::kMaxNameBytes, [](const qhost::Patch& p) { return p.operators[0].name.size(); },
       "p.json:1: operator name 'nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn...' "
       "is longer than 256 bytes"},
      {[](std::size_t n) {
         // Spaces after the closing brace bring the text to exactly n bytes without changing what
         // it holds. The refusal names no line, unlike the others, because it concerns the text as
         // a whole.
         const std::string head = "{\"operators\": {\"a\": {}}}";
         return head + std::string(n - head.size(), ' ');
       },
       L::kMaxBytes, [](const qhost::Patch&) { return L::kMaxBytes; },
       "p.json: the patch is larger than 1 MiB (1048576 bytes), the most a patch may be"},
  };
  // Both sides of each bound are tried: a count equal to the limit must parse and be read back in
  // full, and one more must give the refusal word for word. An off-by-one in either direction
  // fails one of the two.
  for (const Case& c : cases) {
    const auto patch = ParsePatch(c.text(c.limit), "p.json");
    EXPECT_EQ(c.count(patch), c.limit) << c.refusal;
    EXPECT_EQ(PatchErrorOf(c.text(c.limit + 1)), c.refusal);
  }
  // The last of a thousand operators is refused by name when one is unknown.
  EXPECT_EQ(PatchErrorOf(std::string("{\"out\": \"o1000\",\n").append(operators(1000), 1)),
            "p.json:1: 'out' names unknown operator 'o1000'");
}

TEST(JsonNode, NestingStopsAtTheLimitBeforeReadingDeeper) {
  // Gives depth opening brackets and as many closing ones: a depth of 2 is [[]], a list that holds
  // one empty list.
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const auto limit = qhost::PatchLimits::kMaxNesting;
  const qhost::JsonNode deepest = qhost::JsonNode::Parse(nested(limit), "p.json");
  const qhost::JsonNode* inner = &deepest;
  // Starts at 1 because the root is the first level. With a limit of 64 the loop goes down 63
  // times and ends at the 64th list, which must be the empty one.
  for (std::size_t level = 1; level < limit; ++level) {
    ASSERT_EQ(inner->items.size(), 1u) << level;
    inner = &inner->items[0];
  }
  EXPECT_TRUE(inner->items.empty());
  // One level more, or 200,000 more (a text that once took gigabytes), on
  // the line where the limit is passed; the text after it is not read, so
  // it need not even be complete.
  const std::string expected = "p.json:2: lists and objects are nested more than 64 deep";
  for (const std::string& text :
       {"{\"a\":\n" + nested(limit), "[\n" + nested(200000), "[\n" + std::string(limit, '[')}) {
    std::string message;
    try {
      qhost::JsonNode::Parse(text, "p.json");
    } catch (const PatchError& e) {
      message = e.what();
    }
    // Were the text accepted, message would still be empty and differ. The size is printed in
    // place of the text, which can be 400,000 characters long.
    EXPECT_EQ(message, expected) << text.size();
  }
}

TEST(JsonNode, KeepsTheOrderAndLineOfEveryValue) {
  const auto root = qhost::JsonNode::Parse(R"(/* a comment
   over two lines */ {
  "z": 1,
  "b": [2,
        -3.5e0
  ],  // "ignored": 9
  "c": {"d": "x\ny"},
  "e":
    true, "n": null
})",
                                           "p.json");
  using K = qhost::JsonNode::Kind;
  EXPECT_EQ(root.kind, K::kObject);
  EXPECT_EQ(root.line, 2);
  EXPECT_EQ(root.keys, (std::vector<std::string>{"z", "b", "c", "e", "n"}));  // as written
  // An ASSERT rather than an EXPECT, because the lines below index the items and would read past
  // the vector if any were missing.
  ASSERT_EQ(root.items.size(), 5u);
  EXPECT_EQ(root.items[0].number, 1);
  EXPECT_EQ(root.items[0].line, 3);
  const auto& list = root.items[1];
  EXPECT_EQ(list.kind, K::kList);
  EXPECT_EQ(list.line, 4);
  ASSERT_EQ(list.items.size(), 2u);
  EXPECT_EQ(list.items[0].line, 4);
  EXPECT_EQ(list.items[1].line, 5);  // the newline that ends the number is not its line
  EXPECT_EQ(list.items[1].number, -3.5);
  // The escape becomes a real newline in the value but is no line break of the text. If it were
  // counted as one, the line numbers after it would be too high by one.
  EXPECT_EQ(root.items[2].items[0].text, "x\ny");
  EXPECT_EQ(root.items[2].items[0].line, 7);
  EXPECT_EQ(root.items[3].line, 8);  // a member's line is its key's
  EXPECT_TRUE(root.items[3].boolean);
  EXPECT_EQ(root.items[4].kind, K::kNull);
  EXPECT_EQ(root.items[4].line, 9);
}

TEST(Quote, KeepsMessagesOneLineOfWellFormedText) {
  // Well-formed characters are kept as they are, accents, arrows and symbols included. Control
  // characters and bytes that form no character are written as \xNN, one escape a byte, so an
  // overlong sequence of three bytes gives three escapes. The last two rows set 61 characters
  // against 60: at 60 nothing is cut.
  const std::pair<std::string, std::string> cases[] = {
      {"carrier", "'carrier'"},
      {"caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x8E\xB5", "'caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x8E\xB5'"},
      {"a\nb\r\t\x7F", "'a\\x0Ab\\x0D\\x09\\x7F'"},
      {"\xC2\x85 \xC2\xA0", "'\\xC2\\x85 \xC2\xA0'"},  // C1 control, then a no-break space
      {"caf\xC3(", "'caf\\xC3('"},                     // a lead byte without its continuation
      {"\xE0\x80\xAF|\xED\xA0\x80|\xF4\x90\x80\x80|\xFF|\xC3",
       "'\\xE0\\x80\\xAF|\\xED\\xA0\\x80|\\xF4\\x90\\x80\\x80|\\xFF|\\xC3'"},  // overlong,
                                                                               // surrogate, beyond
                                                                               // U+10FFFF, cut
      {std::string(61, 'x'), "'" + std::string(60, 'x') + "...'"},
      {std::string(60, 'x'), "'" + std::string(60, 'x') + "'"},
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(qhost::Quote(text), quoted) << quoted;
  // Cut after 60 characters, not in the middle of one.
  std::string accents;
  // Each of these letters takes two bytes, so the string holds 100 characters in 200 bytes.
  for (int i = 0; i < 100; ++i) accents += "\xC3\xA9";
  // 60 characters are 120 bytes here. A cut that counted bytes would keep just 30 letters, and one
  // at an odd byte would leave half a character and break the message's UTF-8.
  EXPECT_EQ(qhost::Quote(accents), "'" + accents.substr(0, 120) + "...'");
}

TEST(RenderSummary, NamesAreCountedPastTheFirstTwelve) {
  auto names = [](std::size_t n) {
    std::vector<std::string> out;
    // Appended, not "o" + std::to_string(i): GCC 12 at -O3 misreads that
    // insert as an overlapping copy (-Wrestrict).
    for (std::size_t i = 0; i < n; ++i) out.push_back(std::string("o").append(std::to_string(i)));
    return out;
  };
  using S = qhost::RenderSummary;
  // No names give an empty string, without a separator or an ellipsis.
  EXPECT_EQ(S::Names({}, ", "), "");
  EXPECT_EQ(S::Names(names(2), " -> "), "o0 -> o1");
  EXPECT_EQ(S::Names(names(12), ", "), "o0, o1, o2, o3, o4, o5, o6, o7, o8, o9, o10, o11");
  // The count is what is left after the twelve that are shown: 13 names leave 1, and 5000 leave
  // 4988. The separator also stands before the ellipsis, so a chain keeps its arrows to the end.
  EXPECT_EQ(S::Names(names(13), ", "),
            "o0, o1, o2, o3, o4, o5, o6, o7, o8, o9, o10, o11, ... and 1 more");
  EXPECT_EQ(S::Names(names(5000), " -> "),
            "o0 -> o1 -> o2 -> o3 -> o4 -> o5 -> o6 -> o7 -> o8 -> o9 -> o10 -> o11 -> ... and "
            "4988 more");
}

TEST(RenderSummary, SpeedShowsSlowRendersAsTheyAre) {
  // Seconds of sound rendered, seconds the render took, and the text expected for the first
  // divided by the second.
  struct Case {
    double audio, wall;
    const char* shown;
  };
  // Below 10 the ratio keeps two significant digits however small it is: 0.5 / 2.311 is 0.216 and
  // shows as 0.22, and 1 / 318.5 shows as 0.0031 rather than as 0.00. From 10 on it is a whole
  // number, and 9.96 rounds up into that range as 10, not 10.0. A wall time of 0 gives words in
  // place of a division.
  const Case cases[] = {
      {0.5, 2.311, "0.22x real time"}, {0.42, 1, "0.42x real time"},
      {2, 3, "0.67x real time"},       {0.0996, 1, "0.10x real time"},
      {1, 318.5, "0.0031x real time"}, {1e-9, 1, "0.0000000010x real time"},
      {1, 1, "1.0x real time"},        {4.24, 1, "4.2x real time"},
      {9.96, 1, "10x real time"},      {42.4, 1, "42x real time"},
      {2, 0.0011, "1818x real time"},  {2, 0, "too fast to measure"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qhost::RenderSummary::Speed(c.audio, c.wall), c.shown) << c.audio << " / " << c.wall;
  }
}

TEST(RenderSummary, DurationsKeepTwoDigitsBelowASecond) {
  // From one second up the time has two decimals. Below that it is in milliseconds with two
  // significant digits: 0.0042 s gives 4.2 ms. The value 9.996 ms is the edge case, since rounding
  // turns it into 10 ms, which must not be printed as 10.0. Zero is said in words.
  const std::pair<double, const char*> cases[] = {
      {2.311, "2.31 s"},       {1, "1.00 s"},       {0.23, "230 ms"},
      {0.0123, "12 ms"},       {0.0042, "4.2 ms"},  {0.00099, "0.99 ms"},
      {0.0000514, "0.051 ms"}, {0.009996, "10 ms"}, {0, "no measurable time"},
  };
  for (const auto& [seconds, shown] : cases) {
    EXPECT_EQ(qhost::RenderSummary::Duration(seconds), shown) << seconds;
  }
}

// Levels read the same on every build, never "-0.00", and a sign above
// full scale.
TEST(OutputLevel, DbfsIsSignedAndNeverMinusZero) {
  // A level is 20 times the decimal logarithm of the amplitude: 0.5 gives -6.02 and 3/32767 gives
  // -80.77. The values just beside 1 come to about -0.00009 and +0.00009, which round to zero and
  // must then show no sign at all, while a level of 2 keeps its plus.
  const std::pair<double, const char*> cases[] = {
      {0.5, "-6.02 dBFS"},
      {1, "0.00 dBFS"},
      {0.99999, "0.00 dBFS"},
      {1.00001, "0.00 dBFS"},
      {2, "+6.02 dBFS"},
      {1e-5, "-100.00 dBFS"},
      {3.0 / 32767, "-80.77 dBFS"},
      {std::numeric_limits<double>::infinity(), "+inf dBFS"},
  };
  for (const auto& [level, shown] : cases) EXPECT_EQ(qhost::Dbfs(level), shown) << level;
}

// The peak lands on the level asked for exactly and no sample passes it;
// silence is left alone.
TEST(OutputLevel, NormalizeScalesThePeakToTheLevelExactly) {
  // The fixed seed gives the same samples in every run, so a failure can be repeated.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> uniform(-0.3, 0.3);
  for (const double dbfs : {0.0, -0.1, -1.0, -6.0, -60.0}) {
    std::vector<double> samples(4000);
    for (double& x : samples) x = uniform(random);
    // An infinite sample is put in to show that it is passed over. Taken as the peak, it would
    // give a gain of 0 and silence every other sample.
    samples[1234] = std::numeric_limits<double>::infinity();  // not finite: not the peak
    double before = 0;
    // Worked out here on its own, over finite samples, so that the value NormalizePeak returns is
    // compared with something it did not compute.
    for (double x : samples) before = std::isfinite(x) ? std::max(before, std::fabs(x)) : before;
    // The samples are scaled in place and the peak they had before is returned, which is why
    // before had to be taken first.
    EXPECT_EQ(qhost::NormalizePeak(samples, dbfs), before) << dbfs;
    // The target is computed with the reference power function because the comparison below is
    // exact. The C library's pow may differ from it in the last digit, so it is held to a
    // tolerance instead.
    const double target = qhost::reference::Pow(10, dbfs / 20);
    double after = 0;
    // The infinite sample is still infinite after scaling and has to be skipped again.
    for (double x : samples) after = std::isfinite(x) ? std::max(after, std::fabs(x)) : after;
    EXPECT_EQ(after, target) << dbfs;
    EXPECT_NEAR(target, std::pow(10, dbfs / 20), 1e-15) << dbfs;
  }
  std::vector<double> silence(10, 0.0);
  // Silence has a peak of 0, for which no gain exists: dividing by it would fill the samples with
  // NaN. The old peak returned is 0 and the samples stay as they were.
  EXPECT_EQ(qhost::NormalizePeak(silence, -3), 0.0);
  EXPECT_EQ(silence, std::vector<double>(10, 0.0));
}

TEST(RenderSummary, FormatsThreeLines) {
  // The numbers are chosen so that the derived ones are easy to check: 24000 samples at 48000 Hz
  // are 0.500 s, a peak of 0.5 is -6.02 dBFS, and 0.5 s of sound rendered in 2.0 s is 0.25 times
  // real time.
  qhost::RenderSummary s;
  s.output = "out.wav";
  s.samples = 24000;
  s.sampleRate = 48000;
  s.format = "float32";
  s.fileFormat = "int24";
  s.dither = "TPDF dither";
  s.blockSize = 64;
  s.order = {"modulator", "carrier"};
  s.heard = {"carrier"};
  s.peak = 0.5;
  s.seconds = 2.0;
  EXPECT_EQ(s.Format(),
            "wrote out.wav: 0.500 s, 48000 Hz, int24 file (TPDF dither) from float32 pins, "
            "blocks of 64\n"
            "  operators in processing order: modulator -> carrier; heard: carrier\n"
            "  peak -6.02 dBFS; rendered in 2.00 s (0.25x real time)\n");
  // The last line: silence, a normalized peak, a time below a second.
  auto last = [&] {
    // Picks out the last line. The text ends in a newline, so the search starts one character
    // before it and finds the newline that closes the line above; the result begins right after
    // that one.
    const std::string text = s.Format();
    const std::size_t end = text.size() - 1;
    return text.substr(text.rfind('\n', end - 1) + 1);
  };
  s.peak = 0;
  // 0.5 s of sound in 0.0042 s is 119 times real time. Such a short render is told in
  // milliseconds.
  s.seconds = 0.0042;
  EXPECT_EQ(last(), "  silent: every sample is 0; rendered in 4.2 ms (119x real time)\n");
  s.peak = 1;
  // Setting the earlier peak adds the note in parentheses: 0.1 is -20 dBFS, and the peak of 1
  // after normalizing is 0.00 dBFS.
  s.normalizedFrom = 0.1;
  EXPECT_EQ(
      last(),
      "  peak 0.00 dBFS (normalized from -20.00 dBFS); rendered in 4.2 ms (119x real time)\n");
  s.normalizedFrom = 0;
  s.fileFormat = "float64";
  // With an empty dither note the parentheses after the file's format must vanish too. The check
  // is that the text starts with the expected words, so the rest of the summary is left out of it.
  s.dither = "";
  EXPECT_EQ(
      s.Format().rfind("wrote out.wav: 0.500 s, 48000 Hz, float64 file from float32 pins, ", 0), 0u)
      << s.Format();
}

// The file's format: the pins' unless the patch or the command line names
// one (the command line first); dither on unless either turns it off.
TEST(FileSettings, ComeFromThePinsThePatchAndTheCommandLine) {
  // patchKeys is pasted into a patch right before "operators", so a row that is not empty has to
  // end in a comma. An optional left empty means that the command line says nothing about that
  // setting.
  struct Case {
    const char* patchKeys;
    std::optional<std::string> format;
    std::optional<bool> dither;
    SampleFormat pins;
    FileFormat expected;
    bool expectDither;
    const char* note;  // DitherNote when dithered
  };
  // The rows go from no choice at all, where the file takes the format of the pins, to a choice by
  // the patch and then by the command line over it. Dither stays on for float files, but their
  // note is empty. The row with false in the patch and true on the command line shows that the
  // command line can also turn dither back on.
  const Case cases[] = {
      {"", {}, {}, SampleFormat::kInt16, FileFormat::kInt16, true, "TPDF dither"},
      {"", {}, {}, SampleFormat::kInt32, FileFormat::kInt32, true, "TPDF dither"},
      {"", {}, {}, SampleFormat::kFloat32, FileFormat::kFloat32, true, ""},
      {"", {}, {}, SampleFormat::kFloat64, FileFormat::kFloat64, true, ""},
      {"\"file_format\": \"int24\",",
       {},
       {},
       SampleFormat::kFloat32,
       FileFormat::kInt24,
       true,
       "TPDF dither"},
      {"\"file_format\": \"int24\",",
       "float64",
       {},
       SampleFormat::kFloat32,
       FileFormat::kFloat64,
       true,
       ""},
      {"\"dither\": false,",
       "int16",
       {},
       SampleFormat::kFloat64,
       FileFormat::kInt16,
       false,
       "no dither"},
      {"\"dither\": false,", "int16", true, SampleFormat::kFloat64, FileFormat::kInt16, true,
       "TPDF dither"},
      {"", "int32", false, SampleFormat::kInt16, FileFormat::kInt32, false, "no dither"},
  };
  for (const Case& c : cases) {
    const auto patch =
        ParsePatch(std::string("{") + c.patchKeys + "\"operators\": {\"o\": {}}}", "p.json");
    // The second argument holds the command line's choices and the third the format of the pins,
    // which is used when neither the patch nor the command line names one.
    const qhost::FileSettings s = qhost::ResolveFileSettings(patch, {c.format, c.dither}, c.pins);
    EXPECT_EQ(s.format, c.expected) << c.patchKeys << c.format.value_or("");
    EXPECT_EQ(s.dither, c.expectDither) << c.patchKeys << c.format.value_or("");
    // The second argument tells whether the file really was dithered. Here it is simply the
    // setting, as if every file that may be dithered had needed it.
    EXPECT_EQ(qhost::DitherNote(s, s.dither), c.note) << c.patchKeys;
  }
  const qhost::FileSettings whole{FileFormat::kInt16, true};
  // Dither is on in the settings and yet was not applied, which happens when the samples already
  // are whole codes. The note then differs from "no dither", which stands for dither turned off.
  EXPECT_EQ(qhost::DitherNote(whole, false), "no dither needed: whole samples");
  // An unknown name: at the patch's line, or the command line's word.
  const auto patch =
      ParsePatch("{\"operators\": {\"o\": {}},\n \"file_format\": \"pcm\"}", "p.json");
  // Both rows use the patch with the unknown "pcm". The first leaves it in force and is told the
  // patch's line. The second overrides it, so the message is about 'int8', has no line, and says
  // nothing of the patch's own bad name.
  const std::pair<std::optional<std::string>, std::string> bad[] = {
      {{},
       "p.json:2: unknown file format 'pcm' (file formats: int16, int24, int32, float32, "
       "float64)"},
      {"int8",
       "p.json: unknown file format 'int8' (file formats: int16, int24, int32, "
       "float32, float64)"},
  };
  for (const auto& [format, message] : bad) {
    // Stays empty if nothing is thrown, and the comparison below then fails.
    std::string what;
    try {
      qhost::ResolveFileSettings(patch, {format, {}}, SampleFormat::kFloat32);
    } catch (const PatchError& e) {
      what = e.what();
    }
    EXPECT_EQ(what, message);
  }
}

TEST(Patch, UnreadableFileIsAnError) {
  // A missing file fails when it is opened. A directory is the second case because on some
  // platforms it can be opened as a stream and fails no earlier than the first read, which must
  // end in the same kind of error.
  EXPECT_THROW(qhost::LoadPatch("/nonexistent/patch.json"), PatchError);
  EXPECT_THROW(qhost::LoadPatch(fs::temp_directory_path().string()), PatchError);
}

TEST(Envelope, FollowsAttackDecaySustainRelease) {
  qhost::Envelope e;
  // The times add up to this course: silent until 0.1, rising to the peak at 0.3, falling to the
  // sustain level at 0.7, held until the gate ends at 1.0, and released to zero at 1.5.
  e.delay = 0.1;
  e.attack = 0.2;
  e.peak = 1.0;
  e.decay = 0.4;
  e.sustain = 0.5;
  e.release = 0.5;
  e.gate = 1.0;
  // The points sit on the corners and in the middle of each slope. At 0.5 the decay is half done,
  // so the level is halfway from 1 to 0.5, which is 0.75; at 1.25 the release is half done and 0.5
  // has dropped to 0.25.
  const std::pair<double, double> points[] = {{0.0, 0.0},  {0.1, 0.0}, {0.2, 0.5},  {0.3, 1.0},
                                              {0.5, 0.75}, {0.7, 0.5}, {0.99, 0.5}, {1.25, 0.25},
                                              {1.5, 0.0},  {3.0, 0.0}};
  // The second argument is the length of the render. With a gate set the release follows the gate:
  // it is over at 1.5, long before the 10 seconds are.
  for (auto [t, level] : points) EXPECT_NEAR(e.At(t, 10.0), level, 1e-12) << t;
  // Without a gate the release ends with the render.
  e.gate.reset();
  // A render of 2.0 s with a release of 0.5 s starts to fall at 1.5, so 1.75 is halfway down at
  // 0.25, while 1.0 is still on the sustain level.
  EXPECT_NEAR(e.At(1.75, 2.0), 0.25, 1e-12);
  EXPECT_NEAR(e.At(1.0, 2.0), 0.5, 1e-12);
}

// Shares one loaded module among all its tests. Each call of Render or Warnings builds a patch and
// a renderer of its own on that module, so tests pass no renderer state to each other.
class PatchRender : public testing::Test {
 protected:
  // Loading happens once, before the first test of the suite, and the module is released after the
  // last. Both functions are static, as GoogleTest requires, which is why the module is a static
  // member.
  static void SetUpTestSuite() { module_ = std::make_unique<qhost::Module>(QHOST_FIXTURE_GOOD); }
  static void TearDownTestSuite() { module_.reset(); }

  // Takes a patch from text to samples: parse, settle the settings with the overrides on top, then
  // render it whole. A PatchError from any of these steps reaches the caller, which the tests of
  // error messages rely on.
  static std::vector<double> Render(const std::string& text, qhost::RenderOverrides o = {}) {
    const auto patch = ParsePatch(text, "p.json");
    qhost::Renderer renderer(*module_, patch, qhost::ResolveSettings(patch, o));
    return renderer.Render();
  }

  /// The renderer's warnings after the whole render.
  static std::vector<std::string> Warnings(const std::string& text, qhost::RenderOverrides o = {}) {
    // The same steps as in Render, but the renderer has to be kept until the render is over,
    // because the warnings are read from it and the samples are dropped.
    const auto patch = ParsePatch(text, "p.json");
    qhost::Renderer renderer(*module_, patch, qhost::ResolveSettings(patch, o));
    renderer.Render();
    return renderer.warnings();
  }

  static inline std::unique_ptr<qhost::Module> module_;
};

TEST_F(PatchRender, ToneIsTheSineAtItsFrequency) {
  const auto out = Render(R"({"sample_rate": 8000, "duration": 0.1, "format": "float64",
                              "operators": {"o": {"Frequency": 1000}}})");
  // 0.1 s at 8000 Hz.
  ASSERT_EQ(out.size(), 800u);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The comparison is exact, so the order of the factors matters: i / 8000 first, then 2 pi,
    // then 1000. Grouping them in another way can change the last bit of the angle and fail the
    // test.
    ASSERT_EQ(out[i], std::sin(static_cast<double>(i) / 8000 * kTwoPi * 1000)) << i;
  }
}

TEST_F(PatchRender, FrequencyModulationFeedsTheModulatorIntoThePhase) {
  // Written carrier first: the host must still process the modulator first.
  const char* patch = R"({"sample_rate": 48000, "duration": 0.05, "format": "float64",
    "block_size": 100,
    "operators": {"car": {"Frequency": 500}, "mod": {"Frequency": 700}},
    "wires": [{"from": "mod", "to": "car.phase", "gain": 2.5},
              {"const": 0.5, "to": "car.ampl"}]})";
  const auto out = Render(patch);
  // 0.05 s at 48000 Hz, which the patch's block size of 100 divides into 24 whole blocks.
  ASSERT_EQ(out.size(), 2400u);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / 48000;
    const double mod = std::sin(t * kTwoPi * 700);
    // The modulator's output times the wire's gain of 2.5 is added to the carrier's angle in
    // radians, and the constant 0.5 scales the sine. Were the carrier processed first, it would
    // not have the modulator's output for the same sample.
    EXPECT_NEAR(out[i], 0.5 * std::sin(t * kTwoPi * 500 + 2.5 * mod), 1e-12) << i;
  }
  // Block size does not change the result.
  qhost::RenderOverrides one;
  // The two sizes are the extremes: one sample a block, and 4096, more than the 2400 samples there
  // are, so that a single block holds them all and is not full. The override replaces the
  // block_size written in the patch.
  one.blockSize = 1;
  qhost::RenderOverrides big;
  big.blockSize = 4096;
  // Compared exactly, not within a tolerance: cutting the render into other blocks must not change
  // a single bit.
  EXPECT_EQ(Render(patch, one), out);
  EXPECT_EQ(Render(patch, big), out);
}

TEST_F(PatchRender, IntegerFormatsScaleAmplitudeToFullScale) {
  const char* patch = R"({"sample_rate": 48000, "duration": 0.02,
    "operators": {"o": {"Frequency": 1000}}, "envelopes": {"h": {"sustain": 0.5}},
    "wires": [{"env": "h", "to": "o.ampl"}]})";
  // The patch names no format, so each one comes in through the override. The amplitude has to be
  // scaled to the full scale of the pins and the output back again, and the same peak must come
  // out in all four.
  for (const char* format : {"int16", "int32", "float32", "float64"}) {
    qhost::RenderOverrides o;
    o.format = format;
    const auto out = Render(patch, o);
    double peak = 0;
    for (double v : out) peak = std::max(peak, std::fabs(v));
    // A 1000 Hz tone at 48000 Hz has 48 samples a period, so sample 12 falls on the crest and the
    // peak is not missed between samples. The tolerance leaves room for int16, whose step is about
    // 0.00003.
    EXPECT_NEAR(peak, 0.5, 1e-4) << format;
  }
}

TEST_F(PatchRender, MixesTheHeardOperatorsWithTheGain) {
  const char* patch = R"({"sample_rate": 1000, "duration": 0.01, "format": "float64",
    "operators": {"a": {"Frequency": 10}, "b": {"Frequency": 20}}})";
  const auto both = Render(patch);  // default: both heard, gain 1/2
  qhost::RenderOverrides onlyA;
  // The override names the operators to hear, in place of the patch's default of both.
  onlyA.heard = {"a"};
  onlyA.gain = 1.0;
  const auto a = Render(patch, onlyA);
  for (std::size_t i = 0; i < both.size(); ++i) {
    const double t = static_cast<double>(i) / 1000;
    // Each operator is weighted by 1/2, so two full-scale tones together cannot pass full scale.
    // With "a" alone and a gain of 1, the tone comes out at its own level.
    EXPECT_NEAR(both[i], 0.5 * (std::sin(t * kTwoPi * 10) + std::sin(t * kTwoPi * 20)), 1e-12);
    EXPECT_NEAR(a[i], std::sin(t * kTwoPi * 10), 1e-12);
  }
}

// These messages depend on what the loaded module has: its properties, what each of them takes,
// and the names of its inputs. They also cover loops in the wiring. All the texts go through
// Render, so the error may come from any step up to the samples.
TEST_F(PatchRender, ModuleLevelErrorsNameTheLine) {
  struct Case {
    const char* text;
    const char* fragment;
  };
  const Case cases[] = {
      {"{\"operators\": {\"o\":\n {\"Frequncy\": 3}}}",
       "p.json:2: operator 'o': the module has no property 'Frequncy' (it registers: Octave"},
      {"{\"operators\": {\"o\": {}},\n \"wires\": [{\"const\": 1, \"to\": \"o.amp\"}]}",
       "p.json:2: operator 'o' has no input 'amp' (inputs: phase, ampl)"},
      // A value of another form than the property takes, and what it takes.
      {"{\"operators\": {\"o\": {\"Frequency\": [1, 2]}}}",
       "property 'Frequency' takes a number, not a list of 2 numbers"},
      {"{\"operators\": {\"o\":\n {\"Frequency\": [440]}}}",
       "p.json:2: property 'Frequency' takes a number, not a list of 1 number"},
      {"{\"operators\": {\"o\": {\"Frequency\": \"440\"}}}",
       "property 'Frequency' takes a number, not the string '440'"},
      {"{\"operators\": {\"o\": {\"Octave - Semitones - Cents\": 4}}}",
       "property 'Octave - Semitones - Cents' takes a list of 3 numbers, not the number 4"},
      {"{\"operators\": {\"o\": {\"Octave - Semitones - Cents\": []}}}",
       "takes a list of 3 numbers, not an empty list"},
      {"{\"operators\": {\"o\": {\"Frequency\": null}}}",
       "property 'Frequency' takes a number, not null"},
      // Mute takes 0, 1 or its labels, the first for 1.
      {"{\"operators\": {\"o\": {\"Mute\": 0.5}}}",
       "property 'Mute' takes 0, 1 or a label ('ON' for 1, 'OFF' for 0), not the number 0.5"},
      {"{\"operators\": {\"o\": {\"Mute\": 2}}}", "'Mute' takes 0, 1 or a label"},
      {"{\"operators\": {\"o\":\n {\"Mute\": true}}}",
       "p.json:2: property 'Mute' takes 0, 1 or a label ('ON' for 1, 'OFF' for 0), not true"},
      {"{\"operators\": {\"o\": {\"Mute\": \"on\"}}}", "not the string 'on'"},
      {"{\"operators\": {\"o\": {\"Mute\": [1]}}}", "not a list of 1 number"},
      {"{\"operators\": {\"o\": {\"Pin Type\": 1}}}", "set by the host from the sample format"},
      {"{\"operators\": {\"a\": {}, \"b\": {}},\n \"wires\": [{\"from\": \"a\", \"to\": "
       "\"b.phase\"},\n {\"from\": \"b\", \"to\": \"a.phase\"}]}",
       "p.json:3: wiring loop: operator 'b' feeds 'a', which depends on it; mark a wire of the "
       "loop \"feedback\": true to close it with one sample of delay"},
      // The wire named is on the loop, not the one out of it into d.
      {"{\"operators\": {\"d\": {}, \"a\": {}, \"b\": {}, \"c\": {}},\n \"wires\": [\n"
       "{\"from\": \"c\", \"to\": \"d.phase\"},\n{\"from\": \"a\", \"to\": \"b.phase\"},\n"
       "{\"from\": \"b\", \"to\": \"c.phase\"},\n{\"from\": \"c\", \"to\": \"a.phase\"}]}",
       "p.json:5: wiring loop: operator 'b' feeds 'c'"},
      {"{\"operators\": {\"a\": {}},\n \"wires\": [{\"from\": \"a\", \"to\": \"a.ampl\"}]}",
       "p.json:2: wiring loop: operator 'a' feeds its own input 'ampl'; mark the wire "
       "\"feedback\": true to feed it its previous sample"},
      // A feedback wire elsewhere does not close a loop of plain wires.
      {"{\"operators\": {\"a\": {}, \"b\": {}},\n \"wires\": [{\"from\": \"a\", \"to\": "
       "\"b.phase\"},\n {\"from\": \"b\", \"to\": \"a.phase\"},\n {\"from\": \"a\", \"to\": "
       "\"a.phase\", \"feedback\": true}]}",
       "p.json:3: wiring loop: operator 'b' feeds 'a'"},
      // Automation events, at the event's line.
      {"{\"operators\": {\"o\": {}},\n \"automation\": [{\"at\": 0.1, \"op\": \"o\",\n "
       "\"Frequncy\": 3}]}",
       "p.json:3: operator 'o': the module has no property 'Frequncy' (it registers: Octave"},
      {"{\"operators\": {\"o\": {}}, \"automation\": [{\"at\": 0.1, \"op\": \"o\",\n "
       "\"Octave - Semitones - Cents\": [5, 0]}]}",
       "p.json:2: property 'Octave - Semitones - Cents' takes a list of 3 numbers, not a list of 2 "
       "numbers"},
      {"{\"operators\": {\"o\": {}}, \"automation\": [{\"at\": 0.1, \"op\": \"o\", \"Mute\": "
       "\"on\"}]}",
       "property 'Mute' takes 0, 1 or a label ('ON' for 1, 'OFF' for 0), not the string 'on'"},
      {"{\"operators\": {\"o\": {}}, \"automation\": [{\"at\": 0.1, \"op\": \"o\", \"Pin Type\": "
       "1}]}",
       "set by the host from the sample format"},
  };
  for (const Case& c : cases) {
    // Declared outside the try and left empty when Render succeeds, so a patch that is wrongly
    // accepted fails the search for its fragment.
    std::string message;
    try {
      Render(c.text);
    } catch (const PatchError& e) {
      message = e.what();
    }
    EXPECT_NE(message.find(c.fragment), std::string::npos) << c.text << "\n  -> " << message;
  }
  // An unknown pin format: at the patch's line, or the command line's word.
  const auto patch = ParsePatch("{\"operators\": {\"o\": {}},\n \"format\": \"int8\"}", "p.json");
  // The patch with "int8" parses without complaint; the name is looked up when the settings are
  // resolved. With no override the patch's line is named. An override takes its place, and there
  // is then no line to name.
  const std::pair<std::optional<std::string>, std::string> formats[] = {
      {{}, "p.json:2: unknown sample format 'int8' (formats: int16, int32, float32, float64)"},
      {"int7", "p.json: unknown sample format 'int7' (formats: int16, int32, float32, float64)"},
  };
  for (const auto& [format, expected] : formats) {
    qhost::RenderOverrides o;
    // An empty optional leaves the patch's own format in force.
    o.format = format;
    std::string message;
    try {
      qhost::ResolveSettings(patch, o);
    } catch (const PatchError& e) {
      message = e.what();
    }
    EXPECT_EQ(message, expected);
  }
}

// A frequency above half the sample rate is said once per operator, where
// its settings or the event that takes it there stand, with the alias it
// sounds at; one at or below it is not (440 Hz is the module's default).
TEST_F(PatchRender, WarnsOfEveryOperatorAboveHalfTheSampleRate) {
  const std::string patch = R"({"sample_rate": 8000, "duration": 0.1,
    "operators": {
      "high": {"Frequency": 7325.9},
      "edge": {"Frequency": 4000},
      "plain": {},
      "later": {"Frequency": 1000}},
    "automation": [{"at": 0.01, "op": "later", "Frequency": 13000},
                   {"at": 0.02, "op": "later", "Frequency": 20000},
                   {"at": 0.03, "op": "edge", "Frequency": 3999}]})";
  // 7325.9 Hz at 8000 Hz sounds at 8000 - 7325.9 = 674.1. 13000 Hz is 5000 past one turn of the
  // rate, which folds to 3000. The jump to 20000 does not bring the first warning again, but it
  // passes the module's range and is warned of for that. "edge" sits exactly on 4000 and is not
  // named.
  EXPECT_EQ(Warnings(patch),
            (std::vector<std::string>{
                "p.json:3: warning: high: 7325.9 Hz is above half the sample rate (4000 Hz); it "
                "sounds at 674.1 Hz",
                "p.json:7: warning: later: 13000 Hz is above half the sample rate (4000 Hz); it "
                "sounds at 3000 Hz",
                "p.json:8: warning: later: Frequency 20000 is above the module's range; it plays "
                "16267.365 Hz"}));
  qhost::RenderOverrides slow;
  // The override lowers the rate to 800 Hz and the half to 400, so that all four operators start
  // above it. That includes "plain", which sets no frequency: its default of 440 Hz sounds at 800
  // - 440 = 360. It is the third by line and stands at index 2.
  slow.sampleRate = 800;
  const std::vector<std::string> warnings = Warnings(patch, slow);
  ASSERT_EQ(warnings.size(), 5u);
  EXPECT_EQ(warnings[2],
            "p.json:5: warning: plain: 440 Hz is above half the sample rate (400 Hz); "
            "it sounds at 360 Hz");
  // The expected values fold the frequency into 0 to 4000. Exactly half the rate stays as it is,
  // one above it comes back as 3999, the rate itself falls to 0, and a negative frequency sounds
  // like the positive one.
  const std::pair<double, double> aliases[] = {
      {1000, 1000},  {4000, 4000},  {4001, 3999}, {8000, 0},
      {12000, 4000}, {13000, 3000}, {-500, 500},
  };
  for (const auto& [f, alias] : aliases) EXPECT_EQ(qhost::AliasOf(f, 8000), alias) << f;
}

// The wires into an operator that reaches nothing heard, and an envelope
// that reaches nothing heard or nothing at all: one warning each, in the
// order of their lines. A feedback wire into a heard chain is heard.
TEST_F(PatchRender, WarnsOfWiresAndEnvelopesThatReachNothingHeard) {
  const std::string patch = R"({"duration": 0.01,
    "operators": {"car": {}, "mod": {}, "side": {}, "deaf": {}},
    "envelopes": {"used": {}, "spare": {},
                  "lost": {}},
    "wires": [{"from": "mod", "to": "car.phase"}, {"env": "used", "to": "car.ampl"},
              {"from": "car", "to": "mod.phase", "feedback": true},
              {"from": "side", "to": "deaf.phase"},
              {"env": "lost", "to": "side.ampl"}],
    "out": "car"})";
  EXPECT_EQ(
      Warnings(patch),
      (std::vector<std::string>{
          "p.json:3: warning: envelope 'spare' is wired to nothing",
          "p.json:4: warning: envelope 'lost' reaches nothing heard (heard: car)",
          "p.json:7: warning: the wire into 'deaf' reaches nothing heard: 'deaf' feeds no heard "
          "operator (heard: car)",
          "p.json:8: warning: the wire into 'side' reaches nothing heard: 'side' feeds no heard "
          "operator (heard: car)"}));
  // Heard on the command line, the rest of the chain is heard too; what
  // feeds only the carrier is not.
  qhost::RenderOverrides deaf;
  // Turns the two chains round: "side" and "lost" now reach what is heard, and everything around
  // "car" does not.
  deaf.heard = {"deaf"};
  EXPECT_EQ(Warnings(patch, deaf),
            (std::vector<std::string>{
                "p.json:3: warning: envelope 'spare' is wired to nothing",
                "p.json:3: warning: envelope 'used' reaches nothing heard (heard: deaf)",
                "p.json:5: warning: 2 wires into 'car' reach nothing heard: 'car' feeds no heard "
                "operator (heard: deaf)",
                "p.json:6: warning: the wire into 'mod' reaches nothing heard: 'mod' feeds no "
                "heard operator (heard: deaf)"}));
}

// Mute's labels set it as the numbers do: the first label (ON) mutes.
TEST_F(PatchRender, MuteTakesItsLabels) {
  // The text stops right after the key. The lambda below adds the value and three closing braces,
  // for the operator, the list of operators and the patch.
  const std::string base = R"({"sample_rate": 8000, "duration": 0.01, "format": "float64",
    "operators": {"o": {"Frequency": 1000, "Mute": )";
  // Takes the value as JSON text, so a label has to bring its own quotes: "\"ON\"" is the label
  // and "1" the number.
  auto peak = [&](const std::string& mute) {
    double p = 0;
    for (double v : Render(base + mute + "}}}")) p = std::max(p, std::fabs(v));
    return p;
  };
  EXPECT_EQ(peak("\"ON\""), 0.0);
  EXPECT_EQ(peak("1"), 0.0);
  // 1000 Hz at 8000 Hz puts a sample on the crest of each period, so an operator that sounds peaks
  // close to 1 and clears 0.9 easily.
  EXPECT_GT(peak("\"OFF\""), 0.9);
  EXPECT_GT(peak("0"), 0.9);
}

// Gives each test an empty directory of its own. Several tests count the entries in it afterwards,
// to see that nothing but the finished file is left, so no other files may be put there.
class OutputFile : public testing::Test {
 protected:
  void SetUp() override {
    // The process number and the test's name together keep test processes that run at the same
    // time out of each other's directories.
    dir_ = fs::temp_directory_path() /
           ("qhost-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  // GoogleTest runs this after a failed assertion as well, so the directory goes away in either
  // case.
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Every file format's header, and the samples it holds, read from its
// bytes: codes rounded to nearest (ties to even) and clipped without
// dither, floats as IEEE rounding gives them.
TEST_F(OutputFile, WavHoldsTheFileFormatsSamplesExactly) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Each sample stands for a rule: halves that end in a tie, full scale of both signs, values past
  // it, the infinities, NaN, and a number too small for a float.
  const std::vector<double> samples = {0.0, 0.5,  -0.5, 1.0,   -1.0,         0.25,
                                       1.5, -1.5, kInf, -kInf, std::nan(""), 1e-300};
  struct Case {
    FileFormat format;
    int subtype;
    uint16_t tag, bits;
    std::vector<double> expected;
  };
  // The integer codes are the sample times 2^(bits-1) - 1. For 16 bits, 0.5 gives 16383.5, a tie
  // that goes to the even 16384, and 0.25 gives 8191.75, so 8192. -1 is -32767, and -32768 is
  // reached by clipping alone. NaN becomes 0 in integer files and stays NaN in float ones; 1e-300
  // is 0 as a float32.
  const Case cases[] = {
      {FileFormat::kInt16,
       SF_FORMAT_PCM_16,
       1,
       16,
       {0, 16384, -16384, 32767, -32767, 8192, 32767, -32768, 32767, -32768, 0, 0}},
      {FileFormat::kInt24,
       SF_FORMAT_PCM_24,
       1,
       24,
       {0, 4194304, -4194304, 8388607, -8388607, 2097152, 8388607, -8388608, 8388607, -8388608, 0,
        0}},
      {FileFormat::kInt32,
       SF_FORMAT_PCM_32,
       1,
       32,
       {0, 1073741824, -1073741824, 2147483647, -2147483647, 536870912, 2147483647, -2147483648.0,
        2147483647, -2147483648.0, 0, 0}},
      {FileFormat::kFloat32,
       SF_FORMAT_FLOAT,
       3,
       32,
       {0, 0.5, -0.5, 1, -1, 0.25, 1.5, -1.5, kInf, -kInf, std::nan(""), 0}},
      {FileFormat::kFloat64, SF_FORMAT_DOUBLE, 3, 64, samples},
  };
  const std::string path = (dir_ / "t.wav").string();
  for (const Case& c : cases) {
    const char* name = qhost::FileInfo(c.format).name;
    // A copy, because WriteWav replaces the samples it is given by those the file holds. The next
    // format has to start from the untouched ones.
    std::vector<double> written = samples;
    EXPECT_FALSE(qhost::WriteWav(path, written, 22050, {c.format, false}).dithered) << name;
    const qtest::WavBytes wav = qtest::ReadWavBytes(path);
    // No PEAK chunk: it holds the time of writing, and the same samples
    // must make the same file.
    ASSERT_FALSE(wav.chunks.empty()) << name;
    EXPECT_EQ(wav.chunks.front(), "fmt ") << name;
    EXPECT_EQ(wav.chunks.back(), "data") << name;
    EXPECT_EQ(std::count(wav.chunks.begin(), wav.chunks.end(), "PEAK"), 0) << name;
    EXPECT_EQ(wav.formatTag, c.tag) << name;
    EXPECT_EQ(wav.bitsPerSample, c.bits) << name;
    // A frame is one sample, as the file has a single channel.
    EXPECT_EQ(wav.blockAlign, c.bits / 8) << name;
    EXPECT_EQ(wav.channels, 1) << name;
    EXPECT_EQ(wav.sampleRate, 22050u) << name;
    const std::vector<double> values = wav.Values();
    ASSERT_EQ(values.size(), c.expected.size()) << name;
    // The samples handed back are the file's, normalized.
    const qhost::FileFormatInfo& format = qhost::FileInfo(c.format);
    // The divisor that turns a code back into a sample: 32767 for 16 bits, and 1 for float files,
    // which hold the samples as they are.
    const double fullScale = format.isInteger ? std::ldexp(1.0, format.bits - 1) - 1 : 1.0;
    for (std::size_t i = 0; i < values.size(); ++i) {
      // NaN equals nothing, itself included, so it needs a branch of its own. The table expects it
      // in the float formats.
      if (std::isnan(c.expected[i])) {
        EXPECT_TRUE(std::isnan(values[i])) << name << " " << i;
        EXPECT_TRUE(std::isnan(written[i]) || format.isInteger) << name << " " << i;
      } else {
        EXPECT_EQ(values[i], c.expected[i]) << name << " " << i;
        // After clipping, -32768 / 32767 is handed back, slightly below -1. The caller sees what
        // the file holds, not the value limited to -1.
        EXPECT_EQ(written[i], values[i] / fullScale) << name << " " << i;
      }
    }
    // Other programs read the same format.
    SF_INFO info{};
    // libsndfile reads the file independently of the test's own reader, so a mistake made in the
    // same way by the writer and by ReadWavBytes still shows. It expects the info structure to be
    // zeroed before a file is opened for reading.
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << name;
    EXPECT_EQ(info.format, SF_FORMAT_WAV | c.subtype) << name;
    EXPECT_EQ(info.frames, static_cast<sf_count_t>(samples.size())) << name;
    sf_close(f);
  }
  // Only the finished file is left in the directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// The level measured as a file is written: the peak of the samples given,
// and those beyond the file's full scale. An integer file holds one code
// more below zero than above (-32768 .. 32767), a float file +-1.
TEST_F(OutputFile, WritingCountsTheSamplesBeyondFullScale) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::string path = (dir_ / "l.wav").string();
  struct Case {
    std::vector<double> samples;
    FileFormat format;
    double peak;
    std::size_t beyond;
  };
  // 1.0 and -1.0 are exactly full scale and do not count as beyond it; 1.01 and -1.5 do, and NaN
  // does not. That leaves -1.00002 to tell the formats apart.
  const std::vector<double> edges = {0.5, 1.0, -1.0, -1.00002, 1.01, -1.5, std::nan("")};
  // For 24 bits -1.00002 comes to about -8388774.8, past the lowest code of -8388608, so the count
  // is 3 there and 2 for int16. The peak is a magnitude, so -1.5 gives 1.5. An infinite sample is
  // the peak here, unlike in NormalizePeak.
  const Case cases[] = {
      {edges, FileFormat::kInt16, 1.5, 2},  // -1.00002 is -32767.66: within int16
      {edges, FileFormat::kInt24, 1.5, 3},
      {edges, FileFormat::kInt32, 1.5, 3},
      {edges, FileFormat::kFloat32, 1.5, 3},
      {edges, FileFormat::kFloat64, 1.5, 3},
      {{0.25, -kInf, 0.5}, FileFormat::kInt16, kInf, 1},
      {{0.25, -0.125}, FileFormat::kInt24, 0.25, 0},
      {{0.0, 0.0}, FileFormat::kFloat32, 0.0, 0},
  };
  for (const Case& c : cases) {
    std::vector<double> samples = c.samples;
    // Dither is on, yet the figures expected are exact: they describe the samples handed in,
    // before any dither is added to them.
    const qhost::WrittenWav w = qhost::WriteWav(path, samples, 8000, {c.format, true});
    EXPECT_EQ(w.peak, c.peak) << qhost::FileInfo(c.format).name << " " << c.samples.size();
    EXPECT_EQ(w.beyond, c.beyond) << qhost::FileInfo(c.format).name << " " << c.samples.size();
  }
}

// Dither is applied where samples are requantized, the same every time,
// and never to samples that are whole already or when it is off.
TEST_F(OutputFile, IntegerFilesAreDitheredReproduciblyWhereTheyNeedIt) {
  std::vector<double> sine(20000);
  for (std::size_t i = 0; i < sine.size(); ++i) {
    sine[i] = 0.3 * std::sin(kTwoPi * 441.0 * static_cast<double>(i) / 48000.0);
  }
  std::vector<double> whole(sine.size());  // what int16 pins carry
  // Rounds each sample to an int16 code and divides it back, which gives samples that need no
  // further rounding in a 16-bit file.
  for (std::size_t i = 0; i < whole.size(); ++i) whole[i] = std::nearbyint(sine[i] * 32767) / 32767;
  // Writes one file and gives back its values and its raw bytes. The samples are taken by value
  // because WriteWav overwrites its argument, and the callers use theirs again.
  auto codes = [&](std::vector<double> samples, FileFormat format, bool dither,
                   bool expectDithered) {
    const std::string path = (dir_ / "d.wav").string();
    EXPECT_EQ(qhost::WriteWav(path, samples, 48000, {format, dither}).dithered, expectDithered);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return std::make_pair(qtest::ReadWavBytes(path).Values(), bytes);
  };
  for (FileFormat format : {FileFormat::kInt16, FileFormat::kInt24, FileFormat::kInt32}) {
    const char* name = qhost::FileInfo(format).name;
    const double scale = std::ldexp(1.0, qhost::FileInfo(format).bits - 1) - 1;
    // Three files from the same sine: one without dither and two with it. The two must be equal
    // byte for byte, so the dither may not depend on the clock or on an earlier file.
    const auto [plain, plainBytes] = codes(sine, format, false, false);
    const auto [dithered, ditheredBytes] = codes(sine, format, true, true);
    const auto [again, againBytes] = codes(sine, format, true, true);
    EXPECT_EQ(ditheredBytes, againBytes) << name;  // byte for byte
    std::size_t moved = 0;
    for (std::size_t i = 0; i < sine.size(); ++i) {
      // Without dither a code is simply the nearest whole number.
      ASSERT_EQ(plain[i], std::nearbyint(sine[i] * scale)) << name << " " << i;
      // The dither is less than one step and the rounding adds half a step at most, so no code may
      // lie 1.5 steps or more from the sample.
      ASSERT_LT(std::fabs(dithered[i] - sine[i] * scale), 1.5) << name << " " << i;
      moved += dithered[i] != plain[i];
    }
    // Shows that the dither does something. Triangular dither exceeds half a step one time in
    // four, so even a sample that lies right on a code moves that often, and others more often. A
    // fifth is a little below this floor.
    EXPECT_GT(moved, sine.size() / 5) << name;
  }
  // Samples that are whole int16 codes are written as they are, asked for
  // dither or not; one that is not makes the file dithered.
  for (const bool dither : {true, false}) {
    // The last argument expects no dithering in either round: with the setting on, the writer
    // finds that the samples are whole and leaves them alone.
    const auto [values, bytes] = codes(whole, FileFormat::kInt16, dither, false);
    for (std::size_t i = 0; i < whole.size(); ++i) {
      ASSERT_EQ(values[i], std::nearbyint(sine[i] * 32767)) << i;
    }
  }
  std::vector<double> almost = whole;
  // A quarter of a step on one sample out of 20000 is enough. Whether to dither is decided for the
  // file as a whole, so a single sample off the codes brings the dither in.
  almost[7000] += 0.25 / 32767;
  codes(almost, FileFormat::kInt16, true, true);
  EXPECT_TRUE(qhost::IsWhole(std::vector<double>(100, 0.0), 16));
  // The check takes the number of bits, since being whole depends on the step: these samples are
  // judged against the 16-bit codes.
  EXPECT_FALSE(qhost::IsWhole(almost, 16));
}

// The dither is TPDF over (-1, 1) LSB: with it, the codes of a constant
// average to the constant whatever its fraction, and their error has the
// same variance (1/4 LSB^2: 1/6 of the dither plus 1/12 of rounding)
// everywhere; without it, a constant below half an LSB is lost.
TEST(Quantizer, TriangularDitherMakesTheErrorIndependentOfTheSignal) {
  constexpr int kCount = 200000;
  // The fractions run from a level right on a code to one midway between two codes, where plain
  // rounding errs most.
  for (const double fraction : {0.0, 0.125, 0.25, 0.5, 0.75}) {
    const double level = 100 + fraction;  // in codes
    qhost::Quantizer dithered(16, true);
    qhost::Quantizer plain(16, false);
    double sum = 0, sumSquares = 0;
    // Both start far outside the 16-bit codes, on the wrong side, so the first code replaces them.
    int lowest = 1 << 20, highest = -(1 << 20);
    for (int i = 0; i < kCount; ++i) {
      // The quantizer takes samples with full scale at 1, so the level in codes is divided by
      // 32767 first. The error below is then measured in codes again.
      const int32_t code = dithered(level / 32767);
      sum += code;
      sumSquares += (code - level) * (code - level);
      lowest = std::min(lowest, code);
      highest = std::max(highest, code);
      // The undithered quantizer gives the same code every time: 100.25 is always 100, so the
      // fraction is lost however many samples are averaged. At 100.5 the tie goes to the even 100.
      ASSERT_EQ(plain(level / 32767), std::nearbyint(level)) << fraction;
    }
    // The error has a standard deviation of 0.5, so the mean of 200000 codes strays by about
    // 0.0011. The tolerance of 0.005 is more than four times that, and still far smaller than the
    // smallest fraction tested.
    EXPECT_NEAR(sum / kCount, level, 0.005) << fraction;
    EXPECT_NEAR(sumSquares / kCount, 0.25, 0.005) << fraction;
    // The dither stays inside one step. The lowest level, 100, cannot fall to 99 or below before
    // rounding, and the highest, 100.75, stays under 101.75, which rounds to 102.
    EXPECT_GE(lowest, 99) << fraction;
    EXPECT_LE(highest, 102) << fraction;
  }
  // Clipping comes after the dither: full scale never wraps.
  qhost::Quantizer q(16, true);
  for (int i = 0; i < 1000; ++i) {
    // 32767 plus dither may round to 32768, which would be -32768 if it were cut to 16 bits. The
    // lower bound of 32766 catches that, because a wrapped code would be far below it.
    ASSERT_GE(q(1.0), 32766);
    ASSERT_LE(q(-1.0), -32766);
    // NaN has no nearest code and gives 0, with or without the dither.
    ASSERT_EQ(q(std::nan("")), 0);
  }
}

TEST_F(OutputFile, UnwritablePathLeavesNothingBehind) {
  // No parent directory exists along this path, and the writer must not create any: the last check
  // counts entries in the test's directory, where "no" would appear.
  const std::string missingDir = (dir_ / "no" / "such" / "dir" / "x.wav").string();
  std::vector<double> samples = {0.0};
  EXPECT_THROW(qhost::WriteWav(missingDir, samples, 8000, {}), std::runtime_error);
  // Here the path exists but is a directory. A writer that works through a temporary file would
  // fail as late as the renaming, and would then have to remove that file.
  EXPECT_THROW(qhost::WriteWav(dir_.string(), samples, 8000, {}), std::runtime_error);
  // The check made without any samples has to agree with the writer about the same path, and to
  // leave nothing behind either.
  EXPECT_THROW(qhost::CheckWritable(missingDir), std::runtime_error);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 0);
}

TEST_F(OutputFile, PictureIsAPngAndTheSpectrumPeaksAtTheTone) {
  std::vector<double> tone(8192);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    // Exactly 1024 whole periods fit into the 8192 samples, so the tone lies right on a bin and
    // its peak is not split between two.
    tone[i] = std::sin(kTwoPi * 1024.0 * static_cast<double>(i) / 8192.0);  // bin 1024 of 8192
  }
  const auto db = qhost::MagnitudeSpectrumDb(tone, tone.size());
  // A spectrum of 8192 real samples has one bin for each frequency from 0 to half the rate, both
  // included: 8192 / 2 + 1.
  ASSERT_EQ(db.size(), 4097u);
  const auto peak = std::max_element(db.begin(), db.end()) - db.begin();
  EXPECT_EQ(peak, 1024);
  EXPECT_NEAR(db[1024], 0.0, 0.05);  // a full-scale sine reads 0 dB
  // Far from the tone next to nothing may be left. A window that leaks, or a wrong scale, would
  // show here while the peak still looked right.
  EXPECT_LT(db[2000], -100);

  // Three panels at the default size, whatever the length (down to none).
  for (std::size_t length : {tone.size(), std::size_t{1}, std::size_t{0}}) {
    // The same name is used for each length, so the picture replaces the one before it and the
    // directory goes on holding one file.
    const std::string path = (dir_ / "p.png").string();
    // Only the samples are shortened. A length of 1 or 0 leaves nothing to draw a curve or a
    // spectrum from, and the picture must still come out at its full size.
    qhost::DrawPicture(path, std::vector<double>(tone.begin(), tone.begin() + length), 8192, {});
    const qhost::PictureOptions size;
    EXPECT_EQ(qtest::PngSize(path),
              std::make_pair(static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height)))
        << length;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  }
}

// The spectrogram's columns follow the signal in time: silence, then a
// full-scale tone at 500 Hz, then one at 4 kHz, each read at its frequency
// and at 0 dB in the columns of its stretch.
TEST(ShortTimeSpectra, ColumnsFollowTheSignalInTime) {
  constexpr int kRate = 48000;
  std::vector<double> signal(3 * kRate);
  // The first second keeps the zeros the vector starts with; the loop fills the two seconds after
  // it.
  for (std::size_t i = kRate; i < signal.size(); ++i) {
    const double f = i < 2 * kRate ? 500.0 : 4000.0;
    signal[i] = std::sin(kTwoPi * f * static_cast<double>(i) / kRate);
  }
  // 144000 samples over 300 columns are 480 a column, which is the hop expected, and 100 columns
  // cover one second. The window of 4096 samples is much longer than the hop, so neighbouring
  // columns overlap.
  qhost::ShortTimeSpectra spectra(signal, kRate, 300);
  EXPECT_EQ(spectra.window(), 4096u);  // 85 ms
  EXPECT_EQ(spectra.hop(), 480u);      // one frame a column
  ASSERT_EQ(spectra.columns(), 300u);
  for (std::size_t c = 0; c < 300; ++c) {
    // The window spans about 8.5 columns, so a column within ten of a change of signal may hold
    // some of both sides. These are left out, as are those at the two ends.
    if (c % 100 < 10 || c % 100 > 90) continue;  // the window straddles a change
    const std::vector<double> db = spectra.Column(c);
    ASSERT_EQ(db.size(), 2049u);
    const double loudest = *std::max_element(db.begin(), db.end());
    if (c < 100) {
      // Digital silence has no level in decibels. The test asks for a finite-looking floor far
      // below any sound, without fixing its value.
      EXPECT_LT(loudest, -200) << c;
      continue;
    }
    const double f = c < 200 ? 500.0 : 4000.0;
    // A bin is 48000 / 4096 = 11.72 Hz wide. 500 Hz falls at 42.67 and is read in bin 43, and 4000
    // Hz falls at 341.33 and is read in bin 341.
    const auto bin = static_cast<std::size_t>(std::lround(f / spectra.binHz()));
    EXPECT_EQ(std::max_element(db.begin(), db.end()) - db.begin(), static_cast<std::ptrdiff_t>(bin))
        << c;
    EXPECT_NEAR(loudest, 0, 1.5) << c;  // between bins a Hann peak reads up to 1.4 dB low
  }
  // Long signals get several frames a column, at most eight; short ones a
  // window no longer than themselves.
  const std::vector<double> minute(kRate * 60);
  qhost::ShortTimeSpectra many(minute, kRate, 100);
  // A minute at 48000 Hz is 2880000 samples. Divided by 100 columns of eight frames each, that is
  // a hop of 3600.
  EXPECT_EQ(many.hop(), minute.size() / 800);
  const std::vector<double> brief(100);
  // More columns are asked for than there are samples.
  qhost::ShortTimeSpectra few(brief, kRate, 1000);
  // 64 is the largest power of two that fits into 100 samples. The hop cannot go below one sample,
  // although 100 samples over 1000 columns would call for less.
  EXPECT_EQ(few.window(), 64u);
  EXPECT_EQ(few.hop(), 1u);
  // The last column still has to give a spectrum, of 64 / 2 + 1 bins, even though its number lies
  // far beyond the number of samples.
  EXPECT_EQ(few.Column(999).size(), 33u);
}

}  // namespace
