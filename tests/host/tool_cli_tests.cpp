// The built quivlet-host binary as a user runs it: bad invocations give one
// line on stderr and a non-zero status, good ones do their job.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/reference/Identity.h"
#include "host/render/Picture.h"
#include "tests/support/ModuleFixture.h"
#include "tests/support/PngSize.h"
#include "tests/support/WavBytes.h"

namespace {

namespace fs = std::filesystem;

// What one run of the tool left behind. The status starts at -1, which no finished run gives, so
// an Outcome that was never filled in cannot pass for a success.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Reads the whole file byte for byte; binary mode matters because rendered WAV files are compared
// with it too. A file that cannot be opened reads as an empty string, so a missing file shows up
// only through the expectations on its content.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test a scratch directory of its own and a way to run the tool from it. Tests put
// every patch and output under dir_, so TearDown can drop the lot at once and one test never sees
// another's files.
class ToolTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart, and the test name keeps
    // the tests of one process apart. The name becomes part of every path the tool prints, so a
    // long one also lengthens its messages.
    dir_ =
        fs::temp_directory_path() / ("qhost-cli-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the tool through the shell and waits for it to end. The tool path and the two capture
  // files are quoted, but args is pasted in as it stands: the shell splits it at spaces, so a path
  // with a space or a shell character in it would need quotes from the caller.
  Outcome Run(const std::string& args) {
    const fs::path out = dir_ / "stdout.txt", err = dir_ / "stderr.txt";
    const std::string command = std::string("'") + QHOST_TOOL_PATH + "' " + args + " >'" +
                                out.string() + "' 2>'" + err.string() + "'";
    const int raw = std::system(command.c_str());
    Outcome o;
    // A death by signal becomes 128 plus the signal number, the value a shell also reports for a
    // child killed that way. SIGSEGV, 11 on Linux, gives 139, so a crash can never be taken for
    // the 1 or 2 of an orderly refusal.
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    o.out = Slurp(out);
    o.err = Slurp(err);
    // The captures go as soon as they are read, so a test that lists dir_ afterwards finds only
    // its own patches and what the tool itself wrote.
    fs::remove(out);
    fs::remove(err);
    return o;
  }

  // Writes text under dir_ and returns the full path for use in a command. The stream is a
  // temporary, closed and flushed at the end of its statement, so the tool reads a complete file.
  // A name used before is overwritten.
  std::string Write(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    std::ofstream(path) << text;
    return path.string();
  }

  fs::path dir_;
};

// One refused invocation. Status 2 goes with a command line that is wrong in itself, 1 with a
// well-formed command that fails on what it names, such as a module, a patch, an operator or an
// output path.
struct Bad {
  std::string args;
  int status;
  std::string fragment;  // in the one line on stderr
};

// Holds a refusal to four things: status, wording, exactly one newline on stderr, and the tool's
// name at the very start. These are EXPECTs, so one run reports every mismatch, and b.args says
// which row of a table it came from.
void ExpectBad(const Outcome& o, const Bad& b) {
  EXPECT_EQ(o.status, b.status) << b.args << "\n" << o.err;
  EXPECT_NE(o.err.find(b.fragment), std::string::npos) << b.args << "\n" << o.err;
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << b.args << "\n" << o.err;
  // rfind with a start position of 0 can match only at the beginning, which makes this a prefix
  // test.
  EXPECT_EQ(o.err.rfind("quivlet-host: ", 0), 0u) << o.err;
}

TEST_F(ToolTest, BadInvocationsGiveOneLineAndAStatus) {
  const std::string good = QHOST_FIXTURE_GOOD;
  // The same kind of mistake is tried on several subcommands. The module that crashes on loading
  // must still give status 1 and one line naming the signal, so the signal has to end as a message
  // and not as the death of the tool.
  const Bad cases[] = {
      {"", 2, "subcommand"},
      {"frobnicate", 2, "subcommand"},
      {"info", 2, "MODULE"},
      {"info /nonexistent/Mod.so", 1, "cannot load module '/nonexistent/Mod.so'"},
      {"info " + good + " extra", 2, "extra"},
      {"validate", 2, "MODULE is required"},
      {"validate /nonexistent/Mod.so", 1, "cannot load module"},
      {std::string("validate ") + QHOST_FIXTURE_LOAD_CRASH, 1,
       "': loading the module (its load hook): signal SIGSEGV raised"},
      {"validate " + good + " --check no-such-check", 2, "unknown check 'no-such-check'"},
      {"validate " + good + " --timeout 0", 2, "timeout"},
      {"validate " + good + " --bogus", 2, "--bogus"},
  };
  for (const Bad& b : cases) ExpectBad(Run(b.args), b);
}

TEST_F(ToolTest, HelpOnEveryCommand) {
  // Help is asked for, so it belongs on stdout with status 0, unlike the refusals. The render row
  // is there only when the tool is built with rendering; without it that subcommand is not tested
  // at all.
  const std::pair<std::string, std::string> cases[] = {
    {"--help", "validate"},
    {"info --help", "MODULE"},
    {"validate --help", "--check"},
#if QHOST_HAVE_RENDER
    {"render --help", "--picture"},
#endif
  };
  for (const auto& [args, fragment] : cases) {
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 0) << args;
    EXPECT_NE(o.out.find(fragment), std::string::npos) << args << "\n" << o.out;
  }
}

TEST_F(ToolTest, InfoShowsPinsAndDecodedProperties) {
  const Outcome o = Run(std::string("info ") + QHOST_FIXTURE_GOOD);
  EXPECT_EQ(o.status, 0) << o.err;
  // The name and code come from the reference header, so a change there carries over to this test.
  // The remaining fragments are literal and depend on the exact spacing of the listing.
  const std::string name = std::string("effect:   ") + qhost::reference::kName;
  const std::string code = "code:     " + std::to_string(qhost::reference::kCode);
  // The upper end 1.7976931348623157e+308 is the largest finite double, printed with all the
  // digits needed to read it back exactly. The value "4, 9, -0" checks that a negative zero keeps
  // its sign in print.
  for (const std::string& fragment : std::vector<std::string>{
           name, code, "input  0: \"phase\"", "input  1: \"ampl\"", "output 0: \"Out\"",
           "[2] \"Frequency\": type 7, 8 bytes", "range 0 .. 1.7976931348623157e+308",
           "labels \"ON\" \"OFF\"", "value:  440", "value:  4, 9, -0",
           "[0] \"Pin Type\": type 10, 60 bytes, more 0"}) {
    EXPECT_NE(o.out.find(fragment), std::string::npos) << fragment << "\n" << o.out;
  }
}

TEST_F(ToolTest, ValidateReportsEachCheckAndFailsOnABrokenBuild) {
  const Outcome good = Run(std::string("validate ") + QHOST_FIXTURE_GOOD);
  EXPECT_EQ(good.status, 0) << good.out;
  EXPECT_NE(good.out.find("0 not passed"), std::string::npos) << good.out;

  // A module that crashes in one check must still get a full report: the CRASH row and another
  // check's pass stand in the same output, and the status is an ordinary 1.
  const Outcome crash = Run(std::string("validate ") + QHOST_FIXTURE_CRASH);
  EXPECT_EQ(crash.status, 1);
  // The padding is part of the fragment. Here results start at column 20 (14 letters and 6 spaces,
  // or 7 and 13 for exports), while the run of property-notices alone below starts them at 18 (16
  // and 2). A changed column width breaks these lines.
  EXPECT_NE(crash.out.find("extreme-inputs      CRASH"), std::string::npos) << crash.out;
  EXPECT_NE(crash.out.find("exports             pass"), std::string::npos) << crash.out;

  const Outcome order =
      Run(std::string("validate --check property-notices ") + QHOST_FIXTURE_NOTICE_ORDER);
  EXPECT_EQ(order.status, 1);
  EXPECT_NE(order.out.find("property-notices  FAIL"), std::string::npos) << order.out;

  // Listing the checks takes no module, unlike validate without options, which is refused for
  // lacking one.
  const Outcome list = Run("validate --list");
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("split-invariance"), std::string::npos);
}

#if QHOST_HAVE_RENDER

TEST_F(ToolTest, RenderErrorsNameWhatIsWrong) {
  const std::string good = QHOST_FIXTURE_GOOD;
  const std::string tone = std::string(QHOST_PATCH_DIR) + "/tone.json";
  const std::string out = (dir_ / "out.wav").string();
  const std::string malformed = Write("bad.json", "{\n  \"operators\": {\n    \"a\": {,\n");
  const std::string unknownProperty =
      Write("prop.json", "{\"operators\": {\n  \"a\": {\"Frequncy\": 3}}}");
  const std::string missingOperator =
      Write("op.json",
            "{\"operators\": {\"a\": {}},\n \"wires\": [\n {\"from\": \"x\", \"to\": "
            "\"a.phase\"}]}");
  const std::string fileFormat =
      Write("ff.json", "{\"operators\": {\"a\": {}},\n \"file_format\": \"pcm\"}");
  const std::string dither =
      Write("dither.json", "{\"operators\": {\"a\": {}},\n \"dither\": \"yes\"}");
  const std::string format =
      Write("format.json", "{\"operators\": {\"a\": {}},\n \"format\": \"int8\"}");
  // JSON true is refused although the property is a switch: it takes the numbers 0 and 1 or its
  // labels, and the message has to list those choices.
  const std::string mute = Write("mute.json", "{\"operators\": {\n \"a\": {\"Mute\": true}}}");
  const std::string missingInput =
      Write("pin.json",
            "{\"operators\": {\"a\": {}},\n \"wires\": [{\"const\": 1, \"to\": "
            "\"a.volume\"}]}");
  // The shortest possible loop, an operator wired into its own input without the wire being marked
  // as feedback.
  const std::string loop = Write("loop.json",
                                 "{\"operators\": {\"a\": {}},\n \"wires\": [{\"from\": \"a\", "
                                 "\"to\": \"a.phase\"}]}");
  const std::string event = Write("event.json",
                                  "{\"operators\": {\"a\": {}},\n \"automation\": [\n {\"at\": 1, "
                                  "\"op\": \"a\", \"Volume\": 3}]}");
  // Pairs of rows show where a mistake is judged: int8 as --format gives status 2, but the same
  // word inside format.json gives 1 with a file and line. The two format lists differ as well,
  // since int24 is a file format but not a sample format.
  const Bad cases[] = {
      {"render " + good + " " + tone, 2, "--output is required"},
      {"render " + good + " " + tone + " -o " + out + " --format int8", 2, "int8"},
      {"render " + good + " " + tone + " -o " + out + " --file-format int8", 2,
       "--file-format: int8 not in {int16,int24,int32,float32,float64}"},
      {"render " + good + " " + fileFormat + " -o " + out, 1,
       "ff.json:2: unknown file format 'pcm' (file formats: int16, int24, int32, float32, "
       "float64)"},
      {"render " + good + " " + dither + " -o " + out, 1,
       "dither.json:2: 'dither' must be true or false, not the string 'yes'"},
      {"render " + good + " " + format + " -o " + out, 1,
       "format.json:2: unknown sample format 'int8' (formats: int16, int32, float32, float64)"},
      {"render " + good + " " + mute + " -o " + out, 1,
       "mute.json:2: property 'Mute' takes 0, 1 or a label ('ON' for 1, 'OFF' for 0), not true"},
      {"render " + good + " " + tone + " -o " + out + " --rate 0", 2, "rate"},
      {"render " + good + " " + tone + " -o " + out + " --rate abc", 2, "abc"},
      {"render " + good + " " + tone + " -o " + out + " --block -5", 2, "block"},
      {"render " + good + " " + tone + " -o " + out + " --duration nan", 2, "finite"},
      {"render " + good + " " + tone + " -o " + out + " --hear nobody", 1,
       "no operator 'nobody' to hear"},
      {"render " + good + " /nonexistent/p.json -o " + out, 1,
       "/nonexistent/p.json: cannot read the patch file"},
      {"render " + good + " " + malformed + " -o " + out, 1, "bad.json:3: not valid JSON"},
      {"render " + good + " " + unknownProperty + " -o " + out, 1,
       "prop.json:2: operator 'a': the module has no property 'Frequncy'"},
      {"render " + good + " " + missingOperator + " -o " + out, 1,
       "op.json:3: wire from unknown operator 'x'"},
      {"render " + good + " " + missingInput + " -o " + out, 1,
       "pin.json:2: operator 'a' has no input 'volume' (inputs: phase, ampl)"},
      {"render " + good + " " + loop + " -o " + out, 1,
       "loop.json:2: wiring loop: operator 'a' feeds its own input 'phase'; mark the wire"},
      {"render " + good + " " + event + " -o " + out, 1,
       "event.json:3: operator 'a': the module has no property 'Volume'"},
      {"render /nonexistent/Mod.so " + tone + " -o " + out, 1, "cannot load module"},
      {"render " + good + " " + tone + " -o " + (dir_ / "no/dir/x.wav").string(), 1,
       "cannot write"},
      {"render " + good + " " + tone + " -o " + dir_.string(), 1, "is a directory"},
      {"render " + good + " " + tone + " -o " + out + " --picture " +
           (dir_ / "no/dir/x.png").string(),
       1, "cannot write"},
  };
  for (const Bad& b : cases) ExpectBad(Run(b.args), b);
  // Nothing was left behind by the failed runs (the patches are all there is).
  for (const auto& entry : fs::directory_iterator(dir_)) {
    // Any leftover .wav or .png fails here. The last case is the telling one: its sound path could
    // be written and only the picture's could not, yet no out.wav may remain from it either.
    EXPECT_EQ(entry.path().extension(), ".json") << entry.path();
  }
}

// Patches that once cost gigabytes of memory or gave the parser's own
// messages: each is refused with one short line naming the file and line.
// The large ones are made here.
TEST_F(ToolTest, BadPatchesAreRefusedInOneLineWithTheirPlace) {
  const std::string good = QHOST_FIXTURE_GOOD;
  const std::string out = (dir_ / "out.wav").string();
  // Joins n copies of item with commas and none at the ends, as JSON demands: 3 copies of x give
  // x,x,x.
  auto list = [](std::size_t n, const std::string& item) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += (i == 0 ? "" : ",") + item;
    return text;
  };
  // Builds a whole patch of n bare operators with distinct names, since a repeated key would be
  // refused for another reason. For n = 2 it is {"operators": {"o0": {},"o1": {}}}.
  auto operators = [](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) {
      if (i > 0) text += ',';
      text.append("\"o").append(std::to_string(i)).append("\": {}");
    }
    return "{\"operators\": {" + text + "}}";
  };
  // Each patch breaks one rule, by as little as possible where the rule is a count: 10001
  // operators, 20001 wires. Apart from "large" they stay below 1 MiB, the wires at about 29 bytes
  // each taking some 580 kB, so the size limit cannot answer first. In "string" the quote is never
  // closed, so the newline falls inside the string. In "utf8" the byte C3 opens a two-byte
  // character that "(" cannot finish.
  const std::pair<std::string, std::string> patches[] = {
      {"deep", "{\"operators\": {\"a\": {\"Frequency\": " + std::string(200000, '[') +
                   std::string(200000, ']') + "}}}"},
      {"large", "{\"operators\": {\"a\": {}}}\n" + std::string(1 << 20, ' ')},
      {"operators", operators(10001)},
      {"thousand", operators(1000)},
      {"wires", "{\"operators\": {\"a\": {}},\n \"wires\": [" +
                    list(20001, "{\"const\": 0, \"to\": \"a.ampl\"}") + "]}"},
      {"overflow", "{\n  \"operators\": {\n    \"a\": {\"Frequency\": 1e999}\n  }\n}\n"},
      {"utf8", "{\n  \"operators\": {\"caf\xC3(\": {}}\n}\n"},
      {"comment", "{\n  \"operators\": {\"a\": {}}\n  /* never closed\n}\n"},
      {"string",
       "{\n \"operators\": {\"a\": {\"Frequency\": \"" + std::string(300000, 'x') + "}}}\n"},
      {"type", "{\n \"duration\": \"2\",\n \"operators\": {\"a\": {}}}\n"},
      {"twice", "{\"operators\": {\n  \"a\": {\"Frequency\": 1},\n  \"a\": {}}}\n"},
      {"name", "{\"operators\": {\"a\\u001b[31m\": {}}}\n"},
  };
  // Looking up a name that is not in patches would quietly add an empty path, so the keys used in
  // the cases must match the names above.
  std::map<std::string, std::string> path;
  for (const auto& [name, text] : patches) path[name] = Write(name + ".json", text);
  const std::string tone = std::string(QHOST_PATCH_DIR) + "/tone.json";
  // The args here start with the patch and may go on with options; the loop adds the rest of the
  // command. The memory figures can be checked: 10000000 Hz for 3600 s is 3.6e10 samples, and
  // 411987 MiB is 12 bytes for each. A thousand operators in blocks of 1048576 come to 20000 MiB
  // at 20 bytes a sample, and the 96000 samples of the 2 s render add about 1 more.
  const Bad cases[] = {
      {path["deep"], 1, "deep.json:1: lists and objects are nested more than 64 deep"},
      {path["large"], 1, "large.json: the patch is larger than 1 MiB (1048576 bytes)"},
      {"/dev/zero", 1, "/dev/zero: the patch is larger than 1 MiB"},  // never read whole
      {path["operators"], 1, "operators.json:1: 10001 operators; a patch may have at most 10000"},
      {path["wires"], 1, "wires.json:2: 20001 wires; a patch may have at most 20000"},
      {path["overflow"], 1, "overflow.json:3: the number '1e999' is beyond the range of a double"},
      {path["utf8"], 1, "utf8.json:2: not valid JSON: invalid string: ill-formed UTF-8 byte"},
      {path["comment"], 1, "comment.json:3: not valid JSON: a /* comment here is never closed"},
      {path["string"], 1,
       "string.json:2: not valid JSON: invalid string: control character U+000A"},
      {path["type"], 1, "type.json:2: 'duration' must be a number, not the string '2'"},
      {path["twice"], 1,
       "twice.json:3: the key 'a' is written twice in one object (also on line 2)"},
      {path["name"], 1, "name.json:1: operator name 'a\\x1B[31m' must not hold control characters"},
      // What the render would hold in memory, before any of it is allocated.
      {tone + " -r 10000000 -d 3600", 1, "tone.json: the render needs 411987 MiB of samples"},
      {path["thousand"] + " -b 1048576", 1,
       "thousand.json: the render needs 20001 MiB of samples (2 s at 48000 Hz, 1000 operators in "
       "blocks of 1048576); at most 4096 MiB"},
  };
  for (const Bad& b : cases) {
    const Outcome o = Run("render " + good + " " + b.args + " -o " + out);
    ExpectBad(o, b);
    // One line can still be huge if it quotes the input, as with the string of 300000 characters,
    // so the length is bounded as well. The temporary directory and this test's name count towards
    // the 300.
    EXPECT_LT(o.err.size(), 300u) << o.err;  // the paths included
  }
  // All cases share one output path, so a single look at the end covers every run.
  EXPECT_FALSE(fs::exists(out));
}

// A render setting given on the command line and the same setting in a
// patch: each side admits the same values at the edges of its range and
// refuses the others in the same words.
TEST_F(ToolTest, CommandLineAndPatchHoldSettingsToTheSameRanges) {
  struct Case {
    const char* option;
    const char* key;
    const char* value;
    bool admitted;
  };
  // The rows sit on both sides of each limit. Whole numbers are judged by value and not by
  // spelling, so 1e3 is a rate but 44100.5 is not. Duration excludes 0 itself but admits 1e-300,
  // so its lower end is open. Each value is also written into a patch unquoted and must be a valid
  // JSON number.
  const Case cases[] = {
      {"--rate", "sample_rate", "1", true},        {"--rate", "sample_rate", "0", false},
      {"--rate", "sample_rate", "10000000", true}, {"--rate", "sample_rate", "10000001", false},
      {"--rate", "sample_rate", "44100.5", false}, {"--rate", "sample_rate", "1e3", true},
      {"--block", "block_size", "1", true},        {"--block", "block_size", "0", false},
      {"--block", "block_size", "1048576", true},  {"--block", "block_size", "1048577", false},
      {"--block", "block_size", "2.5", false},     {"--duration", "duration", "1e-300", true},
      {"--duration", "duration", "0", false},      {"--duration", "duration", "-1", false},
      {"--duration", "duration", "3600", true},    {"--duration", "duration", "3600.5", false},
      {"--gain", "gain", "-1000000", true},        {"--gain", "gain", "1000000", true},
      {"--gain", "gain", "1000001", false},        {"--gain", "gain", "-1e7", false},
  };
  const std::string render = std::string("render ") + QHOST_FIXTURE_GOOD + " ";
  const std::string out = " -o " + (dir_ / "out.wav").string();
  const std::string plain = Write("plain.json", "{\"operators\": {\"a\": {}}}");
  // The words after "must be", up to `end`.
  auto range = [](const std::string& message, const std::string& end) {
    // Cuts the allowed range out of a message so that the two sides can be compared. "must be A to
    // B, not 9" with the end ", not 9" gives "A to B"; the 8 is the length of "must be ". Without
    // those words the result is empty, which the caller checks for, as two empty strings would
    // otherwise agree.
    const std::size_t at = message.find("must be ");
    if (at == std::string::npos) return std::string();
    // If end does not occur, find gives npos and the length becomes huge, so substr takes all that
    // is left. The comparison then fails with the full text in view.
    return message.substr(at + 8, message.find(end, at) - at - 8);
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.option) + " " + c.value;
    // A few samples whatever the setting: an hour at 1 Hz, else 1 ms.
    const std::string small = std::string(c.key) == "duration" ? " -r 1" : " -d 0.001";
    const std::string patch =
        Write(std::string(c.key) + ".json",
              std::string("{\"") + c.key + "\": " + c.value + ", \"operators\": {\"a\": {}}}");
    // The two runs differ only in where the setting stands: as an option beside a plain patch, or
    // as a key in the patch.
    const Outcome line = Run(render + plain + out + small + " " + what);
    const Outcome file = Run(render + patch + out + small);
    if (c.admitted) {
      EXPECT_EQ(line.status, 0) << what << "\n" << line.err;
      EXPECT_EQ(file.status, 0) << what << "\n" << file.err;
      continue;
    }
    EXPECT_EQ(line.status, 2) << what;
    EXPECT_EQ(file.status, 1) << what;
    // The command line repeats the refused value after the range and the patch message ends with
    // the range, hence the two different end marks.
    const std::string refusal = range(line.err, ", not " + std::string(c.value));
    EXPECT_FALSE(refusal.empty()) << what << "\n" << line.err;
    EXPECT_EQ(refusal, range(file.err, "\n")) << what << "\n" << line.err << file.err;
    EXPECT_NE(file.err.find(patch + ":1: '" + c.key + "' must be "), std::string::npos) << file.err;
  }
}

// A summary names the first 12 operators, o0 to o11, and counts the others: 40 - 12 = 28. The
// processing order and the heard list are shortened separately, so both are checked.
TEST_F(ToolTest, RenderSummaryOfManyOperatorsStaysShort) {
  std::string operators;
  for (int i = 0; i < 40; ++i) {
    if (i > 0) operators += ',';
    operators.append("\"o").append(std::to_string(i)).append("\": {\"Frequency\": 100}");
  }
  const std::string patch =
      Write("many.json", "{\"duration\": 0.01, \"operators\": {" + operators + "}}");
  const Outcome o = Run(std::string("render ") + QHOST_FIXTURE_GOOD + " " + patch + " -o " +
                        (dir_ / "m.wav").string());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("processing order: o0 -> o1 -> "), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("o11 -> ... and 28 more; heard: o0, o1, "), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("o11, ... and 28 more\n"), std::string::npos) << o.out;
  std::istringstream lines(o.out);
  // Bounds every line of the summary, so a list of names printed in full elsewhere would be caught
  // too.
  for (std::string line; std::getline(lines, line);) EXPECT_LT(line.size(), 250u) << line;
}

TEST_F(ToolTest, RenderWritesWavAndPicture) {
  const std::string wav = (dir_ / "bell.wav").string();
  const std::string png = (dir_ / "bell.png").string();
  const Outcome o = Run(std::string("render ") + QHOST_FIXTURE_GOOD + " " + QHOST_PATCH_DIR +
                        "/bell.json -o " + wav + " --picture " + png + " --duration 0.5");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("modulator -> carrier"), std::string::npos) << o.out;
  EXPECT_TRUE(fs::exists(wav));
  // Default options give the size a picture has when none is asked for, so the test follows a
  // change of those defaults.
  const qhost::PictureOptions size;  // three panels
  EXPECT_EQ(qtest::PngSize(png),
            std::make_pair(static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height)));
  // Half a second at 48000 Hz in 4-byte samples is 96000 bytes, and 44 more for the header. The -1
  // turns "greater than" into "at least 96044", leaving room for a longer header.
  EXPECT_GT(fs::file_size(wav), 44u + 0.5 * 48000 * 4 - 1);
  EXPECT_TRUE(o.err.empty()) << o.err;  // not a terminal: no progress bar

  const Outcome ints = Run(std::string("render ") + QHOST_FIXTURE_GOOD + " " + QHOST_PATCH_DIR +
                           "/epiano.json -o " + wav + " -f int16 -d 0.2");
  EXPECT_EQ(ints.status, 0) << ints.err;
  // Integer pins for this patch bring a warning on stderr, but the render goes through: a warning
  // leaves the status at 0.
  EXPECT_NE(ints.err.find("whole radians"), std::string::npos) << ints.err;
}

// The file's own format, apart from the pins': its bits are the float64
// mix rounded (--no-dither) or dithered by less than one step, and a
// dithered render is the same file every time.
TEST_F(ToolTest, RenderWritesTheFileFormatApartFromThePins) {
  const std::string render =
      std::string("render ") + QHOST_FIXTURE_GOOD + " " + QHOST_PATCH_DIR + "/bell.json -d 0.1 -o ";
  const std::string exact = (dir_ / "exact.wav").string();
  // The float64 file serves as the exact mix that the integer files are measured against. ASSERT
  // is used because the comparisons further down index into its samples and mean nothing without
  // it.
  ASSERT_EQ(Run(render + exact + " --file-format float64").status, 0);
  const std::vector<double> mix = qtest::ReadWavBytes(exact).Values();
  ASSERT_EQ(mix.size(), 4800u);
  struct Case {
    const char* format;
    int bits;
  };
  for (const Case& c : {Case{"int16", 16}, Case{"int24", 24}, Case{"int32", 32}}) {
    // Full scale is the largest positive code: 2^15 - 1 = 32767 for int16 and 8388607 for int24.
    // Values() gives integer files as plain codes, so the mix is multiplied up to them.
    const double scale = std::ldexp(1.0, c.bits - 1) - 1;
    // a and b come from the same command and must match byte for byte; plain is the same render
    // without dither.
    const std::string a = (dir_ / "a.wav").string(), b = (dir_ / "b.wav").string();
    const std::string plain = (dir_ / "plain.wav").string();
    const Outcome first = Run(render + a + " --file-format " + c.format);
    EXPECT_NE(first.out.find(std::string(c.format) + " file (TPDF dither) from float32 pins"),
              std::string::npos)
        << first.out;
    ASSERT_EQ(Run(render + b + " --file-format " + c.format).status, 0);
    const Outcome undithered = Run(render + plain + " --file-format " + c.format + " --no-dither");
    EXPECT_NE(undithered.out.find(std::string(c.format) + " file (no dither) from float32 pins"),
              std::string::npos)
        << undithered.out;
    EXPECT_EQ(Slurp(a), Slurp(b)) << c.format;
    const qtest::WavBytes dithered = qtest::ReadWavBytes(a);
    EXPECT_EQ(dithered.bitsPerSample, c.bits);
    const std::vector<double> codes = dithered.Values(),
                              rounded = qtest::ReadWavBytes(plain).Values();
    ASSERT_EQ(codes.size(), mix.size());
    ASSERT_EQ(rounded.size(), mix.size());
    std::size_t moved = 0;
    for (std::size_t i = 0; i < mix.size(); ++i) {
      ASSERT_EQ(rounded[i], std::nearbyint(mix[i] * scale)) << c.format << " " << i;
      // Dither moves a sample by less than 1 step and rounding by at most 0.5 more, so a code
      // stays within 1.5 steps of the exact value.
      ASSERT_LT(std::fabs(codes[i] - mix[i] * scale), 1.5) << c.format << " " << i;
      moved += codes[i] != rounded[i];
    }
    // The bound above would also hold if no dither were applied at all. More than a fifth of the
    // 4800 samples, over 960, must differ from plain rounding to show that it was.
    EXPECT_GT(moved, mix.size() / 5) << c.format;
  }
  // Integer pins give whole samples, which are written as they are; the
  // patch names a file format too.
  const std::string pins = (dir_ / "pins.wav").string();
  const Outcome ints = Run(render + pins + " -f int16");
  EXPECT_NE(ints.out.find("int16 file (no dither needed: whole samples) from int16 pins"),
            std::string::npos)
      << ints.out;
  // Here the format and the lack of dither come from the patch alone, with no option given. The
  // render goes over the pins.wav of the run before, so the 24 bits read at the end prove that it
  // was written anew.
  const std::string patch = Write("p.json",
                                  "{\"file_format\": \"int24\", \"dither\": false,\n"
                                  " \"duration\": 0.01, \"operators\": {\"o\": {}}}");
  const Outcome fromPatch =
      Run(std::string("render ") + QHOST_FIXTURE_GOOD + " " + patch + " -o " + pins);
  EXPECT_NE(fromPatch.out.find("int24 file (no dither) from float32 pins"), std::string::npos)
      << fromPatch.out;
  EXPECT_EQ(qtest::ReadWavBytes(pins).bitsPerSample, 24);
}

// What the summary and the warnings say of the output is what the file
// holds: its peak from its own samples, clipping counted with the mix's
// peak, silence as such, and --normalize landing the peak on its level.
TEST_F(ToolTest, RenderSaysWhatTheFileHolds) {
  const std::string render =
      std::string("render ") + QHOST_FIXTURE_GOOD + " " + QHOST_PATCH_DIR + "/tone.json -d 0.1 -o ";
  const std::string wav = (dir_ / "out.wav").string();
  // Measures whatever the last run left in wav, so it has to be called before the next render.
  // Format tag 1 is integer PCM, whose codes are divided by full scale; float samples are already
  // relative to 1.
  auto peak = [&] {
    const qtest::WavBytes file = qtest::ReadWavBytes(wav);
    const double scale = file.formatTag == 1 ? std::ldexp(1.0, file.bitsPerSample - 1) - 1 : 1;
    double p = 0;
    for (double v : file.Values()) p = std::max(p, std::fabs(v) / scale);
    return p;
  };
  // -80 dBFS asked, 3 codes of int16 written: -80.77 dBFS.
  const Outcome quiet = Run(render + wav + " --gain 0.0001 --file-format int16 --no-dither");
  EXPECT_EQ(peak(), 3.0 / 32767);
  EXPECT_NE(quiet.out.find("  peak -80.77 dBFS; rendered in "), std::string::npos) << quiet.out;
  EXPECT_TRUE(quiet.err.empty()) << quiet.err;

  // A gain of 2 is +6.02 dB. The warning speaks of the mix before clipping and the summary of the
  // file after it, so the same run shows +6.02 in one and 0.00 in the other.
  const Outcome loud = Run(render + wav + " --gain 2 -f int16");
  EXPECT_EQ(loud.status, 0);
  EXPECT_EQ(loud.err,
            "quivlet-host: warning: 3192 of 4800 samples clipped (the mix peaks at +6.02 dBFS, "
            "above the int16 file's full scale); lower --gain or use --normalize\n");
  EXPECT_NE(loud.out.find("  peak 0.00 dBFS; "), std::string::npos) << loud.out;
  // The same gain into the default float32 file: as many samples lie beyond full scale, but they
  // are stored as they are, so the summary shows +6.02 here.
  const Outcome over = Run(render + wav + " --gain 2");
  EXPECT_NE(over.err.find("3192 of 4800 samples beyond full scale (the mix peaks at +6.02 dBFS): "
                          "the float32 file keeps them"),
            std::string::npos)
      << over.err;
  EXPECT_NE(over.out.find("  peak +6.02 dBFS; "), std::string::npos) << over.out;

  // A peak of 0 has no level in decibels, and no factor could bring it up to one. The summary must
  // therefore say "silent" and hold no dBFS figure at all.
  const Outcome silent = Run(render + wav + " --gain 0 --normalize");
  EXPECT_EQ(silent.err, "quivlet-host: warning: the render is silent; --normalize leaves it so\n");
  EXPECT_NE(silent.out.find("  silent: every sample is 0; rendered in "), std::string::npos)
      << silent.out;
  EXPECT_EQ(silent.out.find("dBFS"), std::string::npos) << silent.out;

  struct Normalized {
    const char* options;
    double level;
    const char* shown;
  };
  // The option alone means 0 dBFS; a level is attached with "=". Gain 3 is +9.54 dB and 0.1 is -20
  // dB before normalizing, and -6 dBFS is a peak of 10^(-6/20) = 10^-0.3, about 0.501. The int16
  // case has to land exactly on code 32767 although its file is dithered.
  const Normalized cases[] = {
      {"--normalize --gain 3 --file-format float64", 1.0,
       "peak 0.00 dBFS (normalized from +9.54 "
       "dBFS)"},
      {"--normalize=-6 --gain 0.1 --file-format float64", std::pow(10, -0.3),
       "peak -6.00 dBFS (normalized from -20.00 dBFS)"},
      {"--normalize --gain 0.1 --file-format int16", 1.0, "peak 0.00 dBFS (normalized from"},
  };
  for (const Normalized& c : cases) {
    const Outcome o = Run(render + wav + " " + c.options);
    EXPECT_EQ(o.status, 0) << c.options << "\n" << o.err;
    EXPECT_TRUE(o.err.empty()) << c.options << "\n" << o.err;  // no clipping at 0 dBFS
    EXPECT_DOUBLE_EQ(peak(), c.level) << c.options;
    EXPECT_NE(o.out.find(c.shown), std::string::npos) << c.options << "\n" << o.out;
  }
  // One level above full scale, one that is no number and one too low: each is a mistake in the
  // command line itself, hence status 2.
  for (const char* bad : {"--normalize=3", "--normalize=abc", "--normalize=-201"}) {
    ExpectBad(Run(render + wav + " " + bad), {bad, 2, "--normalize"});
  }
}

// Warnings of what the render cannot play as asked: an operator above half
// the sample rate and the parts of a patch that reach nothing heard.
TEST_F(ToolTest, RenderWarnsOfAliasesAndOfWhatNothingHears) {
  const std::string render = std::string("render ") + QHOST_FIXTURE_GOOD + " " + QHOST_PATCH_DIR;
  const std::string out = " -d 0.1 -o " + (dir_ / "out.wav").string();
  const Outcome epiano = Run(render + "/epiano.json" + out + " -r 8000");
  EXPECT_EQ(epiano.status, 0);
  // At 8000 Hz a tone of 7325.9 Hz folds back to 8000 - 7325.9 = 674.1 Hz. The whole of stderr is
  // compared, and the 11 is a line of the example patch, so adding lines to that patch or a new
  // warning changes what must stand here. The same holds for bell.json below.
  EXPECT_EQ(epiano.err, std::string("quivlet-host: ") + QHOST_PATCH_DIR +
                            "/epiano.json:11: warning: tine: 7325.9 Hz is above half the sample "
                            "rate (4000 Hz); it sounds at 674.1 Hz\n");
  // Hearing only the modulator cuts off the carrier it feeds. What leads to the carrier alone, an
  // envelope and two wires, is then reported, the two wires together in one line.
  const Outcome bell = Run(render + "/bell.json" + out + " --hear modulator");
  const std::string place = std::string("quivlet-host: ") + QHOST_PATCH_DIR + "/bell.json:";
  EXPECT_EQ(bell.err, place + "17: warning: envelope 'strike' reaches nothing heard (heard: " +
                          "modulator)\n" + place +
                          "21: warning: 2 wires into 'carrier' reach nothing heard: 'carrier' "
                          "feeds no heard operator (heard: modulator)\n");
}

// The example patches that play automation and feedback, and a patch
// asking for settings the module changes: each change is one warning line,
// the automation event's after the render.
TEST_F(ToolTest, RenderPlaysAutomationAndFeedbackAndSaysWhatTheModuleChanged) {
  const std::string wav = (dir_ / "out.wav").string();
  // Both play at their own full length and must draw no warning, so the warnings that follow are
  // due to the changed settings and not to automation or feedback as such.
  for (const char* patch : {"phrase.json", "feedback.json"}) {
    const Outcome o = Run(std::string("render ") + QHOST_FIXTURE_GOOD + " " + QHOST_PATCH_DIR +
                          "/" + patch + " -o " + wav);
    EXPECT_EQ(o.status, 0) << patch << "\n" << o.err;
    EXPECT_TRUE(o.err.empty()) << patch << "\n" << o.err;
  }
  const std::string asks = Write("asks.json", R"({"duration": 0.2, "operators": {
  "c": {"Frequency": 20000, "Octave - Semitones - Cents": [5, 0.7, 17.6]}},
  "automation": [{"at": 0.1, "op": "c", "Frequency": 0.001},
                 {"at": 0.15, "op": "c", "Octave - Semitones - Cents": [12, 2.5, 0]},
                 {"at": 0.3, "op": "c", "Mute": 1}, {"at": 0.2, "op": "c", "Mute": 0}]})");
  const Outcome o = Run(std::string("render ") + QHOST_FIXTURE_GOOD + " " + asks + " -o " + wav);
  EXPECT_EQ(o.status, 0) << o.err;
  const std::string w = "quivlet-host: " + asks;
  // Semitone 0.7 plays as 0 and cents 17.6 as 17: fractions are cut off, not rounded. The event at
  // 0.2 s counts as late in a render of 0.2 s, so the end itself is already outside. The first
  // late event in the patch is named and the other only counted.
  EXPECT_EQ(o.err, w +
                       ":2: warning: c: Frequency 20000 is above the module's range; it plays "
                       "16267.365 Hz\n" +
                       w + ":2: warning: c: semitone 0.7 is played as 0\n" + w +
                       ":2: warning: c: cents 17.6 is played as 17\n" + w +
                       ":5: warning: 2 automation events (this one at 0.3 s and 1 more) come "
                       "after the end of the render (0.2 s); they are not played\n" +
                       w + ":4: warning: c: octave 12 is above the module's range; it plays 9\n");
  // Shortened on the command line, the phrase leaves its later notes out.
  const Outcome shortened = Run(std::string("render ") + QHOST_FIXTURE_GOOD + " " +
                                QHOST_PATCH_DIR + "/phrase.json -o " + wav + " -d 0.3");
  EXPECT_EQ(shortened.status, 0);
  EXPECT_NE(shortened.err.find("phrase.json:28: warning: 13 automation events (this one at 0.5 s "
                               "and 12 more) come after the end of the render (0.3 s)"),
            std::string::npos)
      << shortened.err;
  // Thirteen late events, the one named and 12 more, share a single line, so the length of the
  // warnings does not grow with the number of notes cut off.
  EXPECT_EQ(std::count(shortened.err.begin(), shortened.err.end(), '\n'), 1) << shortened.err;
}

// The example patches of notes: a MIDI file's through --midi and the
// patch's own, a stereo one, each summary saying how the voices played;
// --channels chooses the file's channels.
TEST_F(ToolTest, RenderPlaysNotesOnVoicesInMonoOrStereo) {
  const std::string wav = (dir_ / "out.wav").string();
  const std::string patches = QHOST_PATCH_DIR;
  const std::string render = std::string("render ") + QHOST_FIXTURE_GOOD + " ";
  // With 24 voices for 12 notes, each note gets a voice of its own.
  const Outcome piano = Run(render + patches + "/epiano-midi.json -d 2 -o " + wav);
  EXPECT_EQ(piano.status, 0) << piano.err;
  EXPECT_NE(piano.out.find("  12 notes on 12 of 24 voices\n"), std::string::npos) << piano.out;
  EXPECT_EQ(qtest::ReadWavBytes(wav).channels, 1);
  // The same file named on the command line, with a patch of no notes.
  const std::string voice = Write("voice.json", R"({"voice": {"operators": {"o": {}}},
      "voices": 3, "duration": 0.5})");
  const Outcome midi = Run(render + voice + " --midi " + patches + "/epiano.mid -o " + wav);
  EXPECT_EQ(midi.status, 0) << midi.err;
  EXPECT_NE(midi.out.find("notes on 3 of 3 voices"), std::string::npos) << midi.out;
  EXPECT_NE(midi.err.find("voices sounded; each took over"), std::string::npos) << midi.err;
  const Outcome pad = Run(render + patches + "/pad.json -d 0.5 -o " + wav);
  EXPECT_EQ(pad.status, 0) << pad.err;
  EXPECT_NE(pad.out.find(", 48000 Hz, stereo, float32 file"), std::string::npos) << pad.out;
  const qtest::WavBytes stereo = qtest::ReadWavBytes(wav);
  EXPECT_EQ(stereo.channels, 2);
  // Half a second at 48000 Hz is 24000 frames; count() counts frames and not single samples, and a
  // frame of two 4-byte floats makes the block alignment 8.
  EXPECT_EQ(stereo.count(), 24000u);  // frames of two float samples
  EXPECT_EQ(stereo.blockAlign, 8);
  // The same stereo patch with one channel asked for: the option wins over the patch.
  const Outcome mono = Run(render + patches + "/pad.json -d 0.5 --channels 1 -o " + wav);
  EXPECT_EQ(mono.status, 0) << mono.err;
  EXPECT_EQ(qtest::ReadWavBytes(wav).channels, 1);
  const Outcome legato = Run(render + patches + "/legato.json -o " + wav);
  EXPECT_EQ(legato.status, 0) << legato.err;
  EXPECT_TRUE(legato.err.empty()) << legato.err;
  // The second case hands over a file that exists but holds JSON, so it is refused for its content
  // and not for being absent. It uses the patch with a voice because one without, as in the third
  // case, is refused for that reason.
  const Bad cases[] = {
      {render + patches + "/pad.json --channels 3 -o " + wav, 2, "--channels"},
      {render + voice + " --midi " + patches + "/pad.json -o " + wav, 1,
       "pad.json: not a MIDI file that can be read: expecting MThd"},
      {render + patches + "/tone.json --midi " + patches + "/epiano.mid -o " + wav, 1,
       "has no 'voice' to play"},
  };
  for (const Bad& b : cases) ExpectBad(Run(b.args), b);
}

#endif

}  // namespace
