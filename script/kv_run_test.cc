// build/kv-run as a CI job runs it: exit statuses, the transcript on the
// standard output (equal to kv's own transcript of the same script), the JSON
// lines, signals and time-outs, against the simulated handset in process, on
// a pty and over TCP, including one that falls silent and one that hangs up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/tmux_pane_test_util.h"
#include "script/kv_run.h"
#include "script/run_test_util.h"

namespace {

using run_test::input;
using run_test::lines_of;
using run_test::process;
using run_test::scratch;
using strings = std::vector<std::string>;

// Settings that pick the simulated handset in process. Because a port and a model are given here,
// kv.ini is not read, so a case that needs its kv.ini to count has to leave kSim out.
const strings kSim = {"--port", "sim", "--model", "kv_lite"};

// The left operand is taken by value and extended, so kSim itself stays unchanged. A bare braced
// list cannot be an operand of +, which is why callers write strings{...} beside it.
strings operator+(strings a, const strings& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One row of the table below, filled by position, so a new field has to be added to each row in
// the same place. An empty expectation means "not checked", not "must be empty".
struct exit_case {
  const char* what;
  strings args;
  std::string script;    // written to s.scr when not empty
  std::string ini;       // written to kv.ini when not empty
  std::string sim_args;  // KVSIM_ARGS of the simulator in process
  input in;
  std::string stdin_text;
  int status;
  // Compared as a whole, so one extra or missing line fails. A row that expects silence about
  // something has to say so in out_lacks, since an empty list here checks nothing.
  strings out;            // the standard output, line by line, when not empty
  std::string out_has;    // text the standard output holds
  std::string out_lacks;  // text it must not hold
  std::string err_has;    // text the standard error holds
};

TEST(KvRun, ExitStatusForEachWayARunEnds) {
  const std::string two_peeks = "print a\npeek byte 1000:0000 1\npeek byte 1000:0000 1\nprint b\n";
  // The rows about kv.ini give no port, model, protocol or rate, otherwise the file would be
  // ignored; --log and --mask do not count as such settings, so log_store still takes effect. The
  // fatal kv.ini line expects 1, the same number as a failed exchange, and it is the text on the
  // standard error that tells the two apart.
  const exit_case cases[] = {
      {"every command succeeds",
       kSim + strings{"-e", "print a", "-e", "poke byte 1000:0200 0x5a", "-e",
                      "peek byte 1000:0200 1"},
       "",
       "",
       "",
       input::null,
       "",
       kRunOk,
       {"*a", "*Successful poke", "*5A "},
       "",
       "",
       ""},
      {"an error response stops the run",
       kSim + strings{"s.scr"},
       two_peeks,
       "",
       "--error every:2",
       input::null,
       "",
       kRunExchangeFailed,
       {},
       "*a",
       "*b",
       "failed  Line:    3  File: s.scr"},
      {"--keep-going runs on after it",
       kSim + strings{"--keep-going", "s.scr"},
       two_peeks,
       "",
       "--error every:2",
       input::null,
       "",
       kRunExchangeFailed,
       {},
       "*b",
       "",
       ""},
      {"a refused request",
       kSim + strings{"-e", "nv_read a_key"},
       "",
       "",
       "",
       input::null,
       "",
       kRunExchangeFailed,
       {"Invalid nv_read/write, because SPC code has not been entered correctly"},
       "",
       "",
       ""},
      {"an SPC the handset does not accept",
       kSim + strings{"-e", "spc \"123456\""},
       "",
       "",
       "",
       input::null,
       "",
       kRunExchangeFailed,
       {"Sent the incorrect SPC - SP is still locked",
        "Comm with phone will be timed out for 10 secs"},
       "",
       "",
       ""},
      {"a syntax error names its line and file",
       kSim + strings{"s.scr"},
       "print a\nprint mute\nprint b\n",
       "",
       "",
       input::null,
       "",
       kRunScriptError,
       {"*a", "syntax error  Line:    2  File: s.scr       "},
       "",
       "",
       "Line:    2  File: s.scr"},
      {"a script that cannot be opened",
       kSim + strings{"gone.scr"},
       "",
       "",
       "",
       input::null,
       "",
       kRunScriptError,
       {" Cannot open file:   gone.scr"},
       "",
       "",
       "gone.scr"},
      {"a RUN of one",
       kSim + strings{"-e", "run \"gone.scr\"", "-e", "print b"},
       "",
       "",
       "",
       input::null,
       "",
       kRunScriptError,
       {" Cannot open file:   gone.scr"},
       "",
       "",
       ""},
      {"the script on the standard input",
       kSim + strings{"-"},
       "",
       "",
       "",
       input::file,
       "print \"in\"\nprint out\n",
       kRunOk,
       {"*in", "*out"},
       "",
       "",
       ""},
      {"the standard input closed",
       kSim + strings{"-"},
       "",
       "",
       "",
       input::closed,
       "",
       kRunScriptError,
       {" Cannot open file:   -"},
       "",
       "",
       ""},
      {"the port cannot be opened",
       strings{"--port", "/nonexistent/tty", "-e", "print a"},
       "",
       "",
       "",
       input::null,
       "",
       kRunNoLink,
       {},
       "",
       "*a",
       "could not be opened"},
      {"kv.ini chooses the port",
       strings{"-e", "print a"},
       "",
       "model kv_lite\nhandset_port sim\n",
       "",
       input::null,
       "",
       kRunOk,
       {"*a"},
       "",
       "",
       ""},
      {"a fatal line in kv.ini",
       strings{"-e", "print a"},
       "",
       "multi_addr 300\n",
       "",
       input::null,
       "",
       1,
       {},
       "",
       "*a",
       "Multi-drop address out of range (1-255), line: 1"},
      {"--timeout runs out",
       kSim + strings{"--timeout", "0.5", "-e", "print a", "-e", "wait 20"},
       "",
       "",
       "",
       input::null,
       "",
       kRunTimedOut,
       {"*a"},
       "",
       "",
       "longer than 0.5 s"},
      {"a bad option",
       kSim + strings{"--bogus"},
       "",
       "",
       "",
       input::null,
       "",
       kRunScriptError,
       {},
       "",
       "",
       "unknown option --bogus"},
      {"a command refused before any exchange",
       kSim + strings{"-e", "nv_write esn {}", "-e", "print b"},
       "",
       "",
       "",
       input::null,
       "",
       kRunScriptError,
       {"Too few arguments, please try again  "},
       "",
       "",
       "script error  command line: nv_write esn {}"},
      {"a transcript that cannot be opened",
       kSim + strings{"-e", "openlog \"no-dir/t.txt\"", "-e", "print b"},
       "",
       "",
       "",
       input::null,
       "",
       kRunScriptError,
       {"Problem opening transcript  no-dir/t.txt"},
       "",
       "",
       ""},
      {"a log file that cannot be written",
       kSim + strings{"--log", "no-dir/cap.log", "-e", "print a"},
       "",
       "",
       "",
       input::null,
       "",
       kRunScriptError,
       {"*a"},
       "",
       "",
       "could not be written to no-dir/cap.log; kept in the store"},
      {"log packets that found the store full",
       strings{"--log", "cap.log", "--mask", "FFFFFFFF", "-e", "wait 2"},
       "",
       "model kv_lite\nhandset_port sim\nlog_store 1\n",
       "--log-scale 10",
       input::null,
       "",
       kRunScriptError,
       {},
       "",
       "",
       " log packets were not recorded: the log store was full"},
      {"a bad setting",
       strings{"--model", "oak", "-e", "print a"},
       "",
       "",
       "",
       input::null,
       "",
       kRunScriptError,
       {},
       "",
       "",
       "--model oak: Invalid model"},
  };
  for (const auto& c : cases) {
    // The rows share the same checks, so without the trace a failure would not say which row it
    // came from.
    SCOPED_TRACE(c.what);
    // Made anew for each row, so that a row's s.scr or kv.ini belongs to it alone. It is declared
    // before the process, which is therefore destroyed first, while its directory object still
    // exists.
    scratch dir("kv_run_exit");
    // No script means no file. The rows that name gone.scr rely on nothing here creating it.
    if (!c.script.empty()) dir.write("s.scr", c.script);
    if (!c.ini.empty()) dir.write("kv.ini", c.ini);
    // KVSIM_ARGS is passed for every row, even as an empty string, so each row states the
    // simulator's arguments itself.
    process p(run_test::kv_run(), c.args, dir.dir, {{"KVSIM_ARGS", c.sim_args}}, c.in,
              c.stdin_text);
    // Waiting comes first so that the output read below is complete. A wrong status does not end
    // the row: the text checks and the remaining rows still run.
    EXPECT_EQ(p.wait(), c.status) << p.err();
    const std::string out = p.out();
    if (!c.out.empty()) {
      EXPECT_EQ(lines_of(out), c.out);
    }
    if (!c.out_has.empty()) {
      EXPECT_NE(out.find(c.out_has), std::string::npos) << out;
    }
    if (!c.out_lacks.empty()) {
      EXPECT_EQ(out.find(c.out_lacks), std::string::npos) << out;
    }
    if (!c.err_has.empty()) {
      EXPECT_NE(p.err().find(c.err_has), std::string::npos) << p.err();
    }
  }
}

// Each line through a JSON parser, then the fields that matter side by side.
TEST(KvRun, JsonLinesParseAndHideTheServiceProgrammingCode) {
  scratch dir("kv_run_json");
  dir.write("j.scr",
            "print \"hello\"\n"
            "; a comment is no command\n"
            "nv_read a_key\n"
            "spc \"123456\"\n"
            "peek byte 1000:0020 2\n"
            "print hello there\n");
  process p(run_test::kv_run(), kSim + strings{"--json", "--keep-going", "j.scr"}, dir.dir,
            {{"KVSIM_SPC", "123456"}, {"KVSIM_ARGS", ""}});
  // The worst command decides: the refused nv_read alone would give 1, the syntax error on the
  // last line raises it to 2.
  EXPECT_EQ(p.wait(), kRunScriptError);
  const std::string out = p.out();
  // The raw output is searched before any parsing, so the code is caught in whichever field it
  // turns up.
  EXPECT_EQ(out.find("123456"), std::string::npos);
  // The same digits as they would look in a hexadecimal dump: "1" is the byte 31, "2" is 32, up to
  // 36 for "6".
  EXPECT_EQ(out.find("313233343536"), std::string::npos);
  dir.write("out.json", out);
  // The key set is compared exactly, so a missing or an added field fails the assertion and the
  // exit status. Each record becomes one line joined by "|", with requests and responses cut to 16
  // hexadecimal digits, which is 8 bytes. The time varies from run to run, so it is only checked
  // not to be negative.
  process check(
      "/usr/bin/python3",
      {"-c",
       "import json, sys\n"
       "for l in open('out.json'):\n"
       "    o = json.loads(l)\n"
       "    assert set(o) == {'command', 'location', 'status', 'lines', 'exchanges', 'ms'}\n"
       "    assert o['ms'] >= 0\n"
       "    x = ' '.join(e['request'][:16] + '>' + e['response'][:16] + '/' + str(e['status'])\n"
       "                 for e in o['exchanges'])\n"
       "    print('|'.join([o['command'], o['location'], o['status'], *o['lines'], x]))\n"},
      dir.dir);
  // Stops here if a line did not parse, because the comparison below would then only repeat the
  // failure less clearly.
  ASSERT_EQ(check.wait(), 0) << check.err();
  // The nv_read has status 3 and still counts as failed, because its answer starts with 42 and not
  // with the request's 26. In the spc request the code 41 stays readable and each of the six
  // digits becomes "**", 14 characters in all. The peek's response is cut after E0, the eighth
  // byte, although the text shows E0 E7. A command without exchanges ends in a bare "|".
  const strings want = {
      "print \"hello\"|Line:    1  File: j.scr|ok|hello|",
      "nv_read a_key|Line:    3  File: j.scr|failed|Invalid nv_read/write, because SPC code has "
      "not been entered correctly|2619000000000000>4226190000000000/3",
      "spc \"******\"|Line:    4  File: j.scr|ok|Successfully sent the correct SPC - SP is "
      "unlocked|41************>4101/3",
      "peek byte 1000:0020 2|Line:    5  File: j.scr|ok|E0 E7 |02200000100200>0220000010020"
      "0E0/3",
      "print hello there|Line:    6  File: j.scr|syntax error|hello|syntax error  Line:    6  "
      "File: j.scr       |",
  };
  EXPECT_EQ(lines_of(check.out()), want);
}

TEST(KvRun, SigtermEndsTheRunInOrderWithTheOutputSoFar) {
  scratch dir("kv_run_term");
  // The wait is far longer than the test needs, so the signal arrives while that command is
  // running and the last print is never reached.
  process p(run_test::kv_run(),
            kSim + strings{"--json", "-e", "print before", "-e", "wait 30", "-e", "print after"},
            dir.dir);
  // Sees the first record while the program is still running, so this also needs each record to be
  // written out as its command ends. Signalling earlier could end the run before there was any
  // output to check.
  ASSERT_TRUE(
      run_test::wait_until([&] { return p.out().find("before") != std::string::npos; }, 10000));
  p.signal(SIGTERM);
  // 128 + 15 = 143. The program reports this status itself after an orderly end, which the
  // interrupted record below confirms.
  EXPECT_EQ(p.wait(), kRunSignalBase + SIGTERM);
  const strings out = lines_of(p.out());
  // Exactly two records: the finished print and the interrupted wait, none for the print after it.
  // It is an assertion because out[1] is read next.
  ASSERT_EQ(out.size(), 2u) << p.out();
  EXPECT_NE(out[1].find("\"command\":\"wait 30\""), std::string::npos);
  EXPECT_NE(out[1].find("\"status\":\"interrupted\""), std::string::npos);
  EXPECT_NE(p.err().find("ended by signal 15"), std::string::npos);
}

// kv-sim as a program of its own; the port setting kv-run is to use.
struct sim_program {
  // Holds the simulator for as long as this struct lives. It stays null when the handset is
  // simulated in process.
  std::unique_ptr<process> p;
  std::string port;
};

// Starts the simulator and works out the port from the kind. For a pty the simulator chooses the
// name and reports it through a file, so the port is known only after the start; for TCP the
// number is chosen here first and given to both sides.
sim_program start_sim(const scratch& dir, const std::string& kind, strings faults) {
  sim_program s;
  strings args = {"--fast", "--quiet"};
  if (kind == "pty") {
    args = args + strings{"--link-file", (dir.dir / "link").string()};
  } else {
    const int port = run_test::free_tcp_port();
    args = args + strings{"--tcp", std::to_string(port)};
    s.port = "tcp:127.0.0.1:" + std::to_string(port);
  }
  s.p = std::make_unique<process>(run_test::kv_sim(), args + faults, dir.dir);
  if (kind == "pty") {
    // Polls for content and not for mere existence, since the file could be there before its line
    // is written.
    run_test::wait_until([&] { return !run_test::read_file(dir.dir / "link").empty(); }, 5000);
    // If the wait ran out and there is no line, at() throws and the test fails here instead of
    // going on with a bad port.
    s.port = lines_of(run_test::read_file(dir.dir / "link")).at(0);
  }
  // Over TCP kv-run itself waits for the listener (it retries its port).
  return s;
}

TEST(KvRun, SameScriptOnAPtyOverTcpAndInProcess) {
  const char* script =
      "poke word 1000:0400 0x1234\n"
      "peek word 1000:0400 1\n"
      "outp byte 0x2f8 0x41\n"
      "nv_read esn\n";
  // One list for all three links: the transcript must not depend on how the handset is reached.
  const strings want = {"*Successful poke", "*1234 ", "*Successful outp", "*Esn = 0x9F3A1C42"};
  for (const char* kind : {"pty", "tcp", "sim"}) {
    SCOPED_TRACE(kind);
    scratch dir(std::string("kv_run_port_") + kind);
    dir.write("p.scr", script);
    // Declared after the directory and before kv-run's process, so destruction runs in the order
    // kv-run, simulator, directory.
    sim_program sim;
    if (std::string(kind) != "sim") sim = start_sim(dir, kind, {});
    // An empty port means no simulator was started, and "sim" then selects the one in process.
    const std::string port = sim.port.empty() ? "sim" : sim.port;
    process p(run_test::kv_run(), {"--port", port, "--model", "kv_lite", "p.scr"}, dir.dir);
    EXPECT_EQ(p.wait(), kRunOk) << p.err();
    EXPECT_EQ(lines_of(p.out()), want);
  }
}

// A handset that falls silent at its third request, and one that hangs up
// there: the third exchange times out; over TCP the link comes back and
// --keep-going runs the rest.
TEST(KvRun, HandsetFallsSilentOrHangsUpMidScript) {
  // Five equal peeks with a fault at every third request: the third fails and the next fault would
  // be the sixth, so the fourth and fifth can succeed once the link is back. Without --keep-going
  // the transcript ends at the time-out, three lines in.
  const std::string peek = "peek byte 1000:0000 1\n";
  const struct {
    const char* what;
    const char* kind;
    strings faults;
    strings options;
    strings want;
  } cases[] = {
      {"silent on a pty",
       "pty",
       {"--silence", "every:3", "--silence-secs", "60"},
       {},
       {"*00 ", "*00 ", "There was a timeout (no response received)"}},
      {"hang-up over TCP",
       "tcp",
       {"--hangup", "every:3"},
       {"--keep-going"},
       {"*00 ", "*00 ", "There was a timeout (no response received)", "*00 ", "*00 "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch dir("kv_run_fault");
    dir.write("f.scr", peek + peek + peek + peek + peek);
    sim_program sim = start_sim(dir, c.kind, c.faults);
    // The list begins with strings{...} so that the + above applies. Options go before the
    // script's name, and an empty list adds nothing.
    process p(run_test::kv_run(),
              strings{"--port", sim.port, "--protocol", "async"} + c.options + strings{"f.scr"},
              dir.dir);
    // The same status in both cases: commands that succeed after the failure do not make up for
    // it.
    EXPECT_EQ(p.wait(), kRunExchangeFailed) << p.err();
    EXPECT_EQ(lines_of(p.out()), c.want);
    EXPECT_NE(p.err().find("failed  Line:    3  File: f.scr"), std::string::npos) << p.err();
  }
}

// kv runs the script from its command line screen with a transcript open;
// kv-run runs it against the same simulated handset: the lines are the same.
TEST(KvRun, TranscriptEqualsKvsOwn) {
  // Checked before anything is set up, so a skipped test leaves no directory, variable or pane
  // behind.
  if (!tmux_pane::available()) GTEST_SKIP() << "tmux not installed";
  // Mixes successes with a refused nv_read, a syntax error and a missing script, so that error
  // texts are compared too. The final print marks the end of the run for the wait below.
  const std::string script =
      "openlog \"kv.txt\"\n"
      "print \"begin\"\n"
      "poke byte 1000:0300 0x3c\n"
      "peek byte 1000:0300 4\n"
      "peek word 1000:0020 2\n"
      "inp byte 0x1234\n"
      "inp dword 0x1234\n"
      "outp word 0x1234 0xbeef\n"
      "nv_read esn\n"
      "nv_read a_key\n"
      "help dipsw\n"
      "print mute\n"
      "run \"missing.scr\"\n"
      "print \"end\"\n"
      "closelog\n";
  // Both programs read this same file, so kv-run gets no port, model or protocol on its command
  // line, which would make it ignore kv.ini.
  const std::string ini =
      "model kv_lite\nprotocol async\nhandset_port sim\nnav_port /nonexistent/kv-nav\n";
  // Both simulators get the same seed, as the transcripts are compared line by line.
  const std::string sim_args = "--seed 9";

  scratch kv_dir("kv_run_kv");
  kv_dir.write("t.scr", script);
  kv_dir.write("kv.ini", ini);
  // The pane is started without an environment of its own to pass, so the variable is set in the
  // test process beforehand and removed once the pane has stopped.
  setenv("KVSIM_ARGS", sim_args.c_str(), 1);
  tmux_pane::pane pane;
  // The process id keeps the names of two test runs going on at once apart.
  pane.start("kvrun" + std::to_string(getpid()), kv_dir.dir);
  // Keys are sent only after the screen that takes them is showing, here and again before the
  // command is typed.
  ASSERT_TRUE(tmux_pane::wait_for(
      [&] { return pane.text_at(24, 0).find("F8:Scrp") != std::string::npos; }, 10000));
  pane.keys("F8");
  ASSERT_TRUE(tmux_pane::wait_for(
      [&] { return pane.text_at(2, 0).find("Type HELP") != std::string::npos; }, 5000));
  pane.text("run t.scr");
  pane.keys("Enter");
  // The result is kept and asserted only after the pane is stopped and the variable removed,
  // because a failed assertion returns at once and would leave both behind.
  const bool ended = tmux_pane::wait_for(
      [&] { return run_test::read_file(kv_dir.dir / "kv.txt").find("*end") != std::string::npos; },
      20000);
  pane.stop();
  unsetenv("KVSIM_ARGS");
  ASSERT_TRUE(ended);
  const strings kv_lines = lines_of(run_test::read_file(kv_dir.dir / "kv.txt"));

  scratch run_dir("kv_run_run");
  run_dir.write("t.scr", script);
  run_dir.write("kv.ini", ini);
  // --keep-going matches kv, whose transcript goes on to "*end" past the errors in the script.
  process p(run_test::kv_run(), {"--keep-going", "t.scr"}, run_dir.dir, {{"KVSIM_ARGS", sim_args}});
  EXPECT_EQ(p.wait(), kRunScriptError) << p.err();
  EXPECT_EQ(lines_of(p.out()), kv_lines);
  // Equality alone would also hold if both transcripts were empty or cut short in the same way.
  EXPECT_EQ(kv_lines.size(), 24u);  // everything between OPENLOG and CLOSELOG
}

}  // namespace

namespace {

// The log file's packets: the 123-byte status snapshot, then records whose
// length fields chain exactly to the end. Returns the number of records, or
// -1 when the chain breaks.
int log_records(const std::string& bytes) {
  // Reads a little-endian 16-bit value: the bytes 7B 00 give 123. The cast to uint8_t keeps a byte
  // such as FE from being sign-extended where char is signed. The caller has to make sure that at
  // + 1 is inside the string.
  auto u16 = [&](size_t at) {
    return static_cast<size_t>(static_cast<uint8_t>(bytes[at])) |
           static_cast<size_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
  };
  // The size is tested first, so the two reads after it stay in bounds. A file that passes starts
  // with the bytes 7B 00 FE 1F.
  if (bytes.size() < 123 || u16(0) != 123 || u16(2) != 0x1FFE) return -1;
  int n = 0;
  size_t at = 123;
  while (at < bytes.size()) {
    // At least 12 bytes must remain before the fields are read. The lower limit on the length also
    // ensures progress, since a length of 0 would loop forever. Codes 0x1000 to 0x10FF are
    // accepted.
    if (at + 12 > bytes.size() || u16(at) < 12 || (u16(at + 2) & 0xFF00) != 0x1000) return -1;
    at += u16(at);
    ++n;
  }
  // A last record that claims more bytes than are left moves the position past the end and gives
  // -1. A snapshot with nothing after it gives 0, so callers ask for more than 0 to rule out both
  // a broken and an empty capture.
  return at == bytes.size() ? n : -1;
}

// The log mask is the run's first exchange: a lost answer to it is tried
// again, it does not leave logging off for the whole run.
TEST(KvRun, LogCaptureSurvivesALostAnswerToTheMask) {
  scratch dir("kv_run_log_lost");
  // "--drop at:0" loses the answer to the first request, which is the mask. The wait leaves time
  // for log packets to arrive.
  process p(run_test::kv_run(),
            kSim + strings{"--log", "cap.log", "--mask", "FFFFFFFF", "-e", "wait 1"}, dir.dir,
            {{"KVSIM_ARGS", "--drop at:0"}});
  // The retry must not count as a failed exchange, so the run still ends with 0.
  EXPECT_EQ(p.wait(), kRunOk) << p.err();
  EXPECT_GT(log_records(run_test::read_file(dir.dir / "cap.log")), 0) << p.err();
}

TEST(KvRun, LogCaptureIntoItsFileAndAfterACrash) {
  scratch dir("kv_run_log");
  {
    process p(run_test::kv_run(),
              kSim + strings{"--log", "cap.log", "--mask", "FFFFFFFF", "-e", "wait 2"}, dir.dir);
    EXPECT_EQ(p.wait(), kRunOk) << p.err();
    EXPECT_NE(p.err().find("log saved in cap.log"), std::string::npos) << p.err();
  }
  EXPECT_GT(log_records(run_test::read_file(dir.dir / "cap.log")), 0);
  // Killed mid-run: what was recorded is in the store, and the next run
  // writes it out as a log file of its own before it starts; cap.log stays.
  {
    // The wait is long enough for the run to be killed inside it, before it could write its log
    // file in the ordinary way.
    process p(run_test::kv_run(), kSim + strings{"--log", "cap.log", "-e", "wait 30"}, dir.dir);
    ASSERT_TRUE(run_test::wait_until(
        [&] {
          std::error_code ec;
          // For a missing file file_size returns the largest value, which is above 1000, so ec has
          // to be tested as well. It is set by the call on the left, which is evaluated first.
          return run_test::fs::file_size(dir.dir / "kv.log.store", ec) > 1000 && !ec;
        },
        10000));
    // SIGKILL cannot be caught, so the program has no chance to save anything and only what is
    // already in the store remains.
    p.signal(SIGKILL);
    EXPECT_EQ(p.wait(), 128 + SIGKILL);
  }
  process p(run_test::kv_run(), kSim + strings{"--log", "cap.log", "-e", "print b"}, dir.dir);
  EXPECT_EQ(p.wait(), kRunOk) << p.err();
  EXPECT_NE(p.err().find("Recovered"), std::string::npos) << p.err();
  // cap.log from the first run is still there, so this run's own capture goes to a numbered name
  // beside it.
  EXPECT_NE(p.err().find("log saved in cap-1.log"), std::string::npos) << p.err();
  int recovered = 0;
  for (const auto& e : run_test::fs::directory_iterator(dir.dir)) {
    const std::string name = e.path().filename().string();
    // The recovered log is found by the first letter of its name; the captures and the store start
    // with other letters.
    if (name[0] == 'M') recovered = log_records(run_test::read_file(e.path()));
  }
  // Fails alike when no such file was found, when its chain is broken and when it holds no
  // records.
  EXPECT_GT(recovered, 0);
}

}  // namespace
