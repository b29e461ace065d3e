// For the tests that run build/kv-run (and build/kv-sim) as programs: a
// scratch folder, a child process with its own folder, environment, standard
// input and output files, and waits with a deadline.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace run_test {

namespace fs = std::filesystem;

inline bool wait_until(const std::function<bool()>& done, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// A folder of its own for one test, removed at the end.
struct scratch {
  fs::path dir;
  explicit scratch(const std::string& name) {
    dir = fs::temp_directory_path() / (name + "_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~scratch() { fs::remove_all(dir); }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(dir / name) << text;
  }
};

enum class input : uint8_t { null, closed, file };

// A program in dir: standard output and error into files there.
class process {
 public:
  process(const std::string& binary, std::vector<std::string> args, const fs::path& dir,
          std::vector<std::pair<std::string, std::string>> env = {}, input in = input::null,
          const std::string& stdin_text = "")
      : dir_(dir),
        out_(dir / ("out." + std::to_string(serial()))),
        err_(dir / ("err." + std::to_string(serial()))) {
    const fs::path in_path = dir / "stdin.txt";
    if (in == input::file) std::ofstream(in_path) << stdin_text;
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      const int o = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, 1);
      dup2(e, 2);
      if (in == input::closed) {
        close(0);
      } else {
        const int i = open(in == input::file ? in_path.c_str() : "/dev/null", O_RDONLY);
        dup2(i, 0);
        if (i > 2) close(i);
      }
      std::vector<char*> argv;
      std::string bin = binary;
      argv.push_back(bin.data());
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(bin.c_str(), argv.data());
      _exit(127);
    }
  }
  ~process() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  process(const process&) = delete;
  process& operator=(const process&) = delete;

  // The exit status, or -1 (and the process killed) past the deadline; 128 + N
  // for a death by signal N.
  int wait(int timeout_ms = 30000) {
    int status = 0;
    const bool done =
        wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeout_ms);
    if (!done) return -1;
    pid_ = -1;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void signal(int signo) const {
    if (pid_ > 0) kill(pid_, signo);
  }
  std::string out() const { return read_file(out_); }
  std::string err() const { return read_file(err_); }

 private:
  static int serial() {
    static int n = 0;
    return n++;
  }
  fs::path dir_, out_, err_;
  pid_t pid_ = -1;
};

inline std::string kv_run() { return KV_BINARY_DIR "/kv-run"; }
inline std::string kv_sim() { return KV_BINARY_DIR "/kv-sim"; }

// A TCP port on 127.0.0.1 that nobody listened on a moment ago.
inline int free_tcp_port() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  close(s);
  return port;
}

}  // namespace run_test
