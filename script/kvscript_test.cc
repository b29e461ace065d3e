/*
 * Exercises the script driver from a typed line through to the window and the transcript, with
 * real script files on disk. A ScriptFiles test writes its files, types lines with run_line, lets
 * drain finish the script, and compares the shown texts and the transcript with an exact list. The
 * driver's state is global, so script_test::reset runs before and after each of these tests. The
 * ScriptWindow tests need no files and call the output functions directly.
 */
#include "script/kvscript.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "script/arg_queue.h"
#include "script/parse_tables.h"
#include "script/script_test_util.h"

namespace {

namespace fs = std::filesystem;
using script_test::run_line;
using script_test::texts;

// Each test runs in a fresh directory of its own, so that RUN and OPENLOG use
// plain file names as an operator would.
class ScriptFiles : public ::testing::Test {
 protected:
  // The process id and the test name keep test processes running side by side out of each other's
  // directory. remove_all first clears what an earlier run with the same id may have left.
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           ("kv_script_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    script_test::reset();
  }
  // The old working directory comes back before dir_ is deleted, so the process is not left
  // standing in a removed directory.
  void TearDown() override {
    script_test::reset();
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // script runs. Binary mode and the string's own length keep NULs and carriage returns as given.
  static void write(const char* name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }
  static std::vector<std::string> lines_of(const char* name) {
    std::ifstream in(name, std::ios::binary);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  // Types a RUN on the command line and runs the script to its end.
  static void run_script(const char* name) {
    run_line((std::string("run ") + name).c_str());
    script_test::drain();
  }

 private:
  fs::path old_, dir_;
};

TEST_F(ScriptFiles, NestedRunsAndErrorLocations) {
  write("a.scr",
        "print a1\n"
        "run b.scr\n"
        "bogus\n"
        "print a4\n");
  write("b.scr",
        "print b1\n"
        "\n"
        "print b3 x\n");
  run_script("a.scr");
  const std::vector<std::string> want = {
      "a1",
      "b1",
      "b3",
      "syntax error  Line:    3  File: b.scr",
      "syntax error  Line:    3  File: a.scr",
      "a4",
  };
  EXPECT_EQ(texts(), want);
  EXPECT_EQ(input_type, kInputCmdLine);
  EXPECT_EQ(fstack_idx, 0);
  EXPECT_FALSE(script_status);
}

TEST_F(ScriptFiles, TranscriptCopiesTheWindow) {
  write("t.scr",
        "print \"Hello\"\n"
        "help dipsw\n"
        "peek byte 1000:0000 4\n"
        "closelog\n"
        "print \"not in the transcript\"\n");
  disp_flag_func();  // echo on
  // A line is echoed before it is parsed. The openlog line is therefore missing from the
  // transcript, which is not open yet, while closelog is its last line.
  run_line("openlog \"out.txt\"");
  run_script("t.scr");
  const std::vector<std::string> want = {
      "run t.scr",
      "print \"Hello\"",
      "*Hello",
      "help dipsw",
      "DIPSW value",
      "   Set software dipswitches to value",
      " ",
      "BIT0: on => Voice tx full rate, off => full to 1/8 rate",
      "BIT1: Sounder Mode",
      "BIT2: TX power on in ACQ and Sync",
      "BIT3: on => Rev lnk PWR CTL disabled, off => enabled",
      "BIT4: on => Fwd link Punturing disabled, off => enabled",
      "BIT5: on => Fwd link Scrambling disabled, off => enabled",
      "BIT6: Reverse Link Bozo mode",
      "BIT7: on => IF loopback",
      "BIT8: on => Slotted mode Off",
      "peek byte 1000:0000 4",
      "There was a timeout (no response received)",
      "closelog",
  };
  EXPECT_EQ(lines_of("out.txt"), want);
  // The window cuts to 74 characters; the transcript keeps the whole text.
  act_openlog("out2.txt");
  // 100 characters give 101 in the file, with the star that marks a result, and 74 in the window,
  // where no star is added.
  const std::string long_text(100, 'x');
  act_print(long_text.c_str());
  act_closelog();
  EXPECT_EQ(lines_of("out2.txt"), std::vector<std::string>{"*" + long_text});
  EXPECT_EQ(std::string(script_win_text[kWinLines - 1]), long_text.substr(0, 74));
}

TEST_F(ScriptFiles, TranscriptMessages) {
  run_line("openlog \"one.txt\"");
  run_line("openlog \"two.txt\"");
  run_line("closelog");
  run_line("closelog");
  run_line("openlog \"nodir/x.txt\"");
  run_line("append_log \"one.txt\"");
  run_line("print again");
  run_line("closelog");
  const std::vector<std::string> want = {
      "Transcript already open.",
      "No transcript file open",
      "Problem opening transcript  nodir/x.txt",
      "again",
  };
  EXPECT_EQ(texts(), want);
  // The second OPENLOG is refused before fopen, so the file is never created.
  EXPECT_FALSE(fs::exists("two.txt"));
  // The first warning came while one.txt was open, so it was logged. Its two trailing blanks are
  // the separator that warning adds even without a detail.
  EXPECT_EQ(lines_of("one.txt"),
            (std::vector<std::string>{"Transcript already open.  ", "*again"}));
}

TEST_F(ScriptFiles, SpcDigitsNeverShow) {
  write("s.scr", "SPC \"123456\"\n");
  disp_flag_func();
  run_line("openlog \"t.txt\"");
  run_line("spc \"654321\"");
  run_script("s.scr");
  run_line("closelog");
  const auto& requests = script_test::handset().requests;
  ASSERT_FALSE(requests.empty());
  const std::string sent(requests.back().packet.begin() + 1, requests.back().packet.end());
  EXPECT_EQ(sent, "123456");  // the request still carries the digits
  // Both codes use only the digits 1 to 6, and no other text in this test may contain them, or the
  // check would fail without a leak.
  for (const auto& l : lines_of("t.txt"))
    EXPECT_EQ(l.find_first_of("123456"), std::string::npos) << l;
  for (const auto& l : texts()) EXPECT_EQ(l.find_first_of("123456"), std::string::npos) << l;
  EXPECT_NE(std::find(texts().begin(), texts().end(), "spc \"******\""), texts().end());
}

TEST_F(ScriptFiles, BadScriptsWarnAndTheNextLineRuns) {
  // Binary bytes, a NUL in a line, a line of 100 kB, a string without its
  // closing quote, an overflowing number, and a Ctrl-Z that ends the file.
  std::string bad = "print ok1\n";
  bad += std::string("\x01\x02\xff\xfe garbage\n");
  // The explicit length of 16 takes in the NUL and the newline; without it the string would end at
  // "nul". The lexer stops at that NUL, so "after" is not printed.
  bad += std::string("print nul\0after\n", 16);
  // The reader takes at most 511 characters at a time, so this line arrives as 201 pieces, each
  // parsed as a line of its own.
  bad += std::string(100 * 1024, 'q') + "\n";
  bad += "print \"no closing quote\n";
  bad += "peek byte 1000:0000 99999999999999999999\n";
  bad += "print ok2\n";
  bad += "\x1A print never\n";
  bad += "print never\n";
  write("bad.scr", bad);
  run_script("bad.scr");
  const auto t = texts();
  ASSERT_GE(t.size(), 4u);
  EXPECT_EQ(t.front(), "ok1");
  EXPECT_NE(std::find(t.begin(), t.end(), "nul"), t.end());
  EXPECT_NE(std::find(t.begin(), t.end(), "no closing quote"), t.end());
  EXPECT_EQ(t.back(), "ok2");
  EXPECT_EQ(std::find(t.begin(), t.end(), "never"), t.end());
  EXPECT_EQ(fstack_idx, 0);
}

TEST_F(ScriptFiles, LinesEndingInCarriageReturnNewline) {
  write("dos.scr", "print \"a\"\r\nprint b\r\n");
  run_script("dos.scr");
  EXPECT_EQ(texts(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(ScriptFiles, RunFailures) {
  // A directory can be opened for reading on Linux, so this covers the separate fstat check in
  // push_fstack.
  fs::create_directory("adir");
  write("self.scr", "print deeper\nrun self.scr\nprint back\n");
  run_line("run adir");
  run_line("run missing.scr");
  EXPECT_EQ(texts(), (std::vector<std::string>{" Cannot open file:   adir",
                                               " Cannot open file:   missing.scr"}));
  script_test::shown().clear();
  run_script("self.scr");
  // The file fits on the stack five times. The fifth copy's RUN is refused, and then each of the
  // five goes on to its last line.
  std::vector<std::string> want(5, "deeper");
  want.push_back("Files nested too deeply  self.scr");
  for (int i = 0; i < 5; ++i) want.push_back("back");
  EXPECT_EQ(texts(), want);
}

TEST_F(ScriptFiles, ThousandNestedRunLines) {
  // A chain of 1000 files, each running the next: five files deep the RUN
  // warns, and every file then goes on with its next line.
  for (int i = 0; i < 1000; ++i) {
    write(("f" + std::to_string(i)).c_str(),
          "run f" + std::to_string(i + 1) + "\nprint done" + std::to_string(i) + "\n");
  }
  // f0 to f4 fill the five places, so f4's RUN of f5 is refused. The files then finish from the
  // innermost outwards, done4 first.
  run_script("f0");
  const std::vector<std::string> want = {
      "Files nested too deeply  f5", "done4", "done3", "done2", "done1", "done0"};
  EXPECT_EQ(texts(), want);
  EXPECT_EQ(fstack_idx, 0);
  EXPECT_FALSE(script_status);
}

TEST_F(ScriptFiles, FileRemovedWhileRead) {
  write("gone.scr", "print first\nprint second\n");
  run_line("run gone.scr");
  script_parse_func();
  // The open handle keeps the removed file readable, so the second line still runs.
  fs::remove("gone.scr");
  script_test::drain();
  EXPECT_EQ(texts(), (std::vector<std::string>{"first", "second"}));
  // Cut short under the reader: it ends where the read data ends.
  write("cut.scr", "print third\nprint fourth\n");
  run_line("run cut.scr");
  script_parse_func();
  // Whether the fourth word still appears depends on what the stream had already buffered, so only
  // the emptied stack is checked.
  fs::resize_file("cut.scr", 0);
  script_test::drain();
  EXPECT_EQ(fstack_idx, 0);
}

TEST_F(ScriptFiles, BreakKeyAbandonsEveryFile) {
  write("a.scr", "run b.scr\nprint a2\n");
  write("b.scr", "print b1\nprint b2\n");
  run_line("run a.scr");
  script_parse_func();  // run b.scr
  script_parse_func();  // print b1
  // The flag takes effect at the next driver step, which closes both files, so neither b2 nor a2
  // is printed.
  break_script_func();
  script_test::drain();
  EXPECT_EQ(texts(), (std::vector<std::string>{"b1", "Breaking out of script file!"}));
  EXPECT_EQ(fstack_idx, 0);
  EXPECT_EQ(input_type, kInputCmdLine);
}

TEST_F(ScriptFiles, HelpNvListsTheCatalogue) {
  run_line("help nv");
  ASSERT_EQ(texts().size(), kw_nv_count());
  EXPECT_EQ(texts().front(), kw_nv_name(0));
  EXPECT_EQ(texts().back(), kw_nv_name(kw_nv_count() - 1));
}

TEST_F(ScriptFiles, HelpOnNvFiles) {
  run_line("help nv_read");
  EXPECT_EQ(texts(), (std::vector<std::string>{"NV_READ item [modifiers]",
                                               "    Requests the specified NV item", "",
                                               "--ITEMS--", "Couldn't open NV help file"}));
  script_test::shown().clear();
  write("nvwrite.hlp", "ITEM_A 1\nITEM_B 2\n");
  run_line("help nv_write");
  EXPECT_EQ(texts(), (std::vector<std::string>{"NV_WRITE item { parameters }",
                                               "    Write NV item,  using parameters", "",
                                               "--ITEMS--", "ITEM_A 1", "ITEM_B 2"}));
}

TEST(ScriptWindow, WarningFormatAndColours) {
  script_test::reset();
  warning("Files nested too deeply", "x.scr");
  const std::string m70(70, 'm');
  // warning keeps three characters of the detail here, 75 in all, and the window's 74 columns cut
  // that to "de".
  warning(m70.c_str(), "detail");
  script_disp("a\nb", 3);
  script_disp("\nhidden", 3);
  script_disp("", 3);
  script_disp("zero", 0);
  const std::vector<script_test::shown_line> want = {
      {"Files nested too deeply  x.scr", 12},
      {m70 + "  de", 12},
      {"a b", 11},
      {"zero", 15},
  };
  EXPECT_EQ(script_test::shown(), want);
}

TEST(ScriptWindow, ScrollingPassesBuffersUp) {
  script_test::reset();
  // 25 lines pass through 20 rows, so 0 to 4 are gone, 5 is on top and 24 at the bottom.
  for (int i = 0; i < 25; ++i) script_disp(std::to_string(i).c_str(), 3);
  EXPECT_EQ(script_test::trim(script_win_text[0]), "5");
  EXPECT_EQ(script_test::trim(script_win_text[19]), "24");
  // The row pointers are rotated by now, so this also checks that clearing reaches every buffer
  // whatever its order.
  clr_script_scr_func();
  for (int i = 0; i < kWinLines; ++i) {
    EXPECT_EQ(std::string(script_win_text[i]), std::string(74, ' '));
    EXPECT_EQ(script_win_attr[i], 0);
  }
}

}  // namespace
