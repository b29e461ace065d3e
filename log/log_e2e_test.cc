// Log capture end to end, as an operator runs it: kv in a tmux pane, kv-sim
// on a pty at 38400 bit/s writing every log packet it answers to a file.
// The log file must hold, after the 123-byte snapshot, exactly the packets
// sent while logging was on, in order; after a SIGKILL, the next start
// recovers every packet recorded before the kill.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "log/log_test_util.h"
#include "screen/kv_sim_pane_test_util.h"

namespace {

namespace fs = std::filesystem;
using log_test::bytes;
using tmux_pane::wait_for;

constexpr const char* kScenario =
    "esn 1A2B3C4D\n"
    "number 1 8585550199\n"
    "rf cdma\n"
    "pilot 84 -4 0\n"
    "pilot 120 -9 0\n"
    "message-rate 0\n"
    "at 2 dial 5551234\n";

// The packets of a byte stream of back-to-back log packets.
std::vector<bytes> split(const bytes& b, size_t from = 0) {
  std::vector<bytes> out;
  size_t i = from;
  while (i + 2 <= b.size()) {
    const size_t n = b[i] | b[i + 1] << 8;
    if (n < 12 || i + n > b.size()) break;
    out.emplace_back(b.begin() + static_cast<long>(i), b.begin() + static_cast<long>(i + n));
    i += n;
  }
  return out;
}

class LogEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_pane::available()) GTEST_SKIP() << "tmux not installed";
    dir_ = fs::temp_directory_path() / ("kv_log_e2e_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "s.scn") << kScenario;
    const std::string link = (dir_ / "sim.link").string();
    sent_ = (dir_ / "sent.bin").string();
    sim_ = tmux_pane::spawn_kv_sim({"--pty", "--link-file", link, "--rate", "38400", "--seed", "7",
                                    "--scenario", (dir_ / "s.scn").string(), "--sent-log", sent_,
                                    "--quiet"});
    ASSERT_GE(sim_, 0);
    ASSERT_TRUE(wait_for([&] { return fs::exists(link); }, 5000));
    std::string pty;
    std::ifstream(link) >> pty;
    std::ofstream(dir_ / "kv.ini")
        << "model kv_lite\nprotocol async\nasync_baudrate 38.4k\nhandset_port " << pty << "\n"
        << "nav_port /dev/kv-no-such-nav\n";
    sock_ = "kvloge2e" + std::to_string(getpid());
  }
  void TearDown() override {
    pane_.stop();
    tmux_pane::end_kv_sim(sim_);
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  bool alive() { return pane_.tmux("has-session -t t").empty(); }
  bool wait_text(int r, int c, const std::string& want) {
    return wait_for([&] { return pane_.text_at(r, c, static_cast<int>(want.size())) == want; },
                    15000);
  }
  // Starts kv, turns logging on and lets it capture until kv-sim has sent
  // at least min_bytes of log packets.
  void capture(size_t min_bytes) {
    pane_.start(sock_, dir_);
    ASSERT_TRUE(wait_text(3, 3, "Software  :")) << pane_.dump();
    // The handset answers once its number shows. Alt-L toggles: pressed
    // again before the first press shows "ON " (a slow repaint on a busy
    // machine), it would turn logging off again and leave a gap in the log.
    ASSERT_TRUE(wait_text(3, 53, "1A2B3C4D")) << pane_.dump();
    pane_.keys("M-l");
    ASSERT_TRUE(wait_for([&] { return pane_.text_at(1, 21, 3) == "ON "; }, 20000)) << pane_.dump();
    const size_t start = fs::exists(sent_) ? fs::file_size(sent_) : 0;
    ASSERT_TRUE(wait_for(
        [&] { return fs::exists(sent_) && fs::file_size(sent_) >= start + min_bytes; }, 30000))
        << pane_.dump();
  }
  // The log files kv wrote here.
  std::vector<fs::path> logs() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string()[0] == 'M') out.push_back(e.path());
    return out;
  }
  // The log file's packets are sent[k .. k + n) for a k before which only
  // the forced kinds (fetched while logging was off) were sent, with at most
  // `tail` packets sent after them that kv never took. `sent_log` is what
  // kv-sim had sent by then (by default all it sent).
  void expect_packets_as_sent(const fs::path& log, size_t tail, const bytes* sent_log = nullptr) {
    const bytes file = log_test::read_file(log.string());
    ASSERT_GE(file.size(), 123u);
    EXPECT_EQ(file[0] | file[1] << 8, 123);
    EXPECT_EQ(file[2] | file[3] << 8, 0x1FFE);
    const std::vector<bytes> got = split(file, 123);
    const std::vector<bytes> sent = split(sent_log ? *sent_log : log_test::read_file(sent_));
    ASSERT_FALSE(got.empty());
    size_t bytes_got = 0;
    for (const bytes& p : got) bytes_got += p.size();
    EXPECT_EQ(bytes_got, file.size() - 123) << "the file holds whole packets only";
    size_t k = 0;
    while (k < sent.size() && sent[k] != got[0]) {
      EXPECT_TRUE(sent[k][2] == 11 || sent[k][2] == 15)
          << "a packet of kind " << int(sent[k][2]) << " sent while logging was on was lost";
      ++k;
    }
    ASSERT_LT(k, sent.size()) << "the first recorded packet was never sent";
    ASSERT_LE(k + got.size(), sent.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], sent[k + i]) << "packet " << i;
    EXPECT_LE(sent.size() - k - got.size(), tail) << "packets sent but not recorded at the end";
    EXPECT_GT(got.size(), 20u);
  }

  fs::path dir_;
  std::string sent_, sock_;
  pid_t sim_ = -1;
  tmux_pane::pane pane_;
};

TEST_F(LogEndToEnd, QuitSavesEverySentPacketInOrder) {
  ASSERT_NO_FATAL_FAILURE(capture(4000));
  pane_.keys("C-F10");
  ASSERT_TRUE(wait_for([&] { return !alive(); }, 15000)) << pane_.dump();
  const auto files = logs();
  ASSERT_EQ(files.size(), 1u);
  expect_packets_as_sent(files[0], 0);
}

TEST_F(LogEndToEnd, AfterSigkillTheNextStartRecoversEveryRecordedPacket) {
  ASSERT_NO_FATAL_FAILURE(capture(4000));
  std::string pid = pane_.tmux("list-panes -F '#{pane_pid}'");
  while (!pid.empty() && pid.back() == '\n') pid.pop_back();
  ASSERT_FALSE(pid.empty());
  std::string comm;
  std::ifstream("/proc/" + pid + "/comm") >> comm;
  ASSERT_EQ(comm, "kv");
  const pid_t kv = std::stoi(pid);
  kill(kv, SIGKILL);
  ASSERT_TRUE(wait_for([&] { return kill(kv, 0) != 0 && !alive(); }, 15000))
      << "kv " << (kill(kv, 0) == 0 ? "still runs" : "is gone") << "\n"
      << pane_.dump();
  ASSERT_TRUE(logs().empty());
  ASSERT_GT(fs::file_size(dir_ / "kv.log.store"), 4000u);
  // What was sent to the killed kv: the next one fetches packets of its own
  // (the status screen's kinds, not recorded while logging is off).
  const bytes sent_to_killed = log_test::read_file(sent_);
  pane_.stop();
  pane_.start(sock_, dir_);
  // The operator is told the name and size on the first screen's key bar row.
  ASSERT_TRUE(wait_for([&] { return logs().size() == 1; }, 15000));
  const std::string name = logs()[0].filename().string();
  ASSERT_TRUE(wait_for([&] { return pane_.text_at(24, 0).find(name) != std::string::npos; }, 15000))
      << pane_.dump();
  EXPECT_NE(pane_.text_at(24, 0).find("Recovered"), std::string::npos) << pane_.dump();
  expect_packets_as_sent(logs()[0], 1, &sent_to_killed);
  pane_.keys("C-F10");
  ASSERT_TRUE(wait_for([&] { return !alive(); }, 15000)) << pane_.dump();
  EXPECT_EQ(logs().size(), 1u) << "nothing recorded after the restart: no second file";
}

// kvlog reads the file kv saved: sound, and its counts by kind are those of
// the packets kv-sim sent while logging was on.
TEST_F(LogEndToEnd, KvlogFindsTheSavedFileSoundAndCountsWhatWasSent) {
  capture(4000);
  pane_.keys("C-F10");
  ASSERT_TRUE(wait_for([&] { return !alive(); }, 15000));
  const auto files = logs();
  ASSERT_EQ(files.size(), 1u);
  expect_packets_as_sent(files[0], 0);
  const std::string kvlog = std::string(KV_BINARY_DIR) + "/kvlog ";
  const std::string out = (dir_ / "summary.txt").string();
  ASSERT_EQ(std::system((kvlog + "check " + files[0].string() + " > /dev/null").c_str()), 0);
  ASSERT_EQ(std::system((kvlog + "summary -o " + out + " " + files[0].string()).c_str()), 0);
  std::ifstream in(out);
  const std::string summary((std::istreambuf_iterator<char>(in)), {});
  std::map<int, size_t> count;
  size_t total = 0;
  for (const bytes& p : split(log_test::read_file(files[0].string()), 123)) {
    ++count[p[2] | p[3] << 8];
    ++total;
  }
  for (const auto& [code, n] : count) {
    char row[32];
    std::snprintf(row, sizeof row, "    0x%04X %12zu", code, n);
    EXPECT_NE(summary.find(row), std::string::npos) << row << "\n" << summary;
  }
  EXPECT_NE(summary.find("  Packets        " + std::to_string(total + 1) + ", " +
                         std::to_string(fs::file_size(files[0])) + " bytes\n"),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("  ESN            0x1A2B3C4D\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("  Damage         none\n"), std::string::npos);
}

}  // namespace
