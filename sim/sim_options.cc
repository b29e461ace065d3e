/*
 * Turns a list of words into the simulator's settings in two passes. The parser walks the words
 * left to right, stores values straight into the nested device, port and navigation settings, and
 * stops at the first bad word. Flags such as rate_given record which settings were chosen
 * explicitly. The finishing pass must run after the whole list is parsed, because it uses those
 * flags to fill in defaults that depend on the final link and navigation kinds. Text from an
 * environment variable is first split into the same kind of word list, so both sources share one
 * parser.
 */
#include "sim/sim_options.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kvsim {
namespace {

// Lies outside the 1..254 that --address accepts, so a user cannot select it; sim_finish_options
// applies it when the link is KVC and no address was given.
constexpr uint8_t kKvcDefaultAddress = 255;

// One string made of adjacent literals. The defaults and names quoted here are written out again
// in the code (rates in sim_finish_options, model names in parse_model), so change both together.
// The parser also takes -h and the link name monosync, which the text does not list.
constexpr const char* help_text =
    "Usage: kv-sim [options]\n"
    "A simulated dual-mode handset (and, with --nav, a navigation unit) for kv.\n"
    "It prints the pty it creates (\"kv-sim: /dev/pts/N\"); give that path to kv\n"
    "as handset_port in kv.ini.\n"
    "\n"
    "Handset port:\n"
    "  --pty                 create a pty and speak on its master (default)\n"
    "  --link-file FILE      write the pty's path to FILE (rewritten after a hang-up)\n"
    "  --pty-link PATH       make PATH a symbolic link to the pty; after a hang-up it\n"
    "                        points at the new one, so kv (handset_port PATH) follows\n"
    "  --tty PATH            use a tty device instead (opened raw, 8N1 at --rate)\n"
    "  --tcp PORT            listen on 127.0.0.1:PORT instead (one console at a time)\n"
    "  --link KIND           framing: async (default), sdlc, mono or kvc\n"
    "  --rate BPS            line rate; default 38400 (async, mono), 57600 (sdlc, kvc)\n"
    "  --fast                take requests and send answers at once instead of at\n"
    "                        the line rate (10 bits a byte on the async link, 8 on\n"
    "                        the cards)\n"
    "  --address N           the handset's multi-drop address, 1..254 (default 1;\n"
    "                        on KVC 255, kv's default); SDLC also takes the\n"
    "                        broadcast address 255\n"
    "  --record FILE         write what the handset port received and sent, and\n"
    "                        when, to FILE (one event a line)\n"
    "  --no-address          SDLC requests carry no address byte (multi-drop off)\n"
    "  --no-handset          run only the navigation unit\n"
    "\n"
    "Handset:\n"
    "  --model NAME          mobile (default), kv_lite, portable, cedar1, cedar2,\n"
    "                        rowan, larch, or the number 0..5\n"
    "  --esn HEX             electronic serial number\n"
    "  --number0 DIGITS      ten-digit number of MIN 0 (also --number1)\n"
    "  --spc-file FILE       read the service programming code (six digits) from\n"
    "                        FILE; else from the environment variable KVSIM_SPC,\n"
    "                        else the factory code. It is never printed.\n"
    "  --spc-silence SECS    silence after a wrong code (default 10)\n"
    "  --nv-file FILE        keep written NV items in FILE (secret items excepted)\n"
    "  --sent-log FILE       append every log packet answered to FILE, as sent\n"
    "  --scenario FILE       play a scenario (docs/sim_scenario.md)\n"
    "  --seed N              seed of every random choice (default 1)\n"
    "  --time SECS           handset time at start, in seconds since 6 Jan 1980\n"
    "                        (default: the computer's clock)\n"
    "  --time-step SECS      each time answer reads SECS later than the one before\n"
    "                        (from --time), so that every answer changes the field\n"
    "  --message-rate N      debug messages raised per second (default 1)\n"
    "  --log-scale X         multiply the rate of every log packet kind (default 1)\n"
    "  --seq-echo            echo bit 7 of sequence-numbered command codes\n"
    "\n"
    "Faults (TRIGGER is a rate 0..1, every:N, or at:T1,T2,... in seconds):\n"
    "  --drop TRIGGER        drop the response\n"
    "  --fcs TRIGGER         send the response with a wrong FCS or checksum\n"
    "  --late TRIGGER        answer after the console's timeout\n"
    "  --late-ms N           how late (default: just past the link's timeout)\n"
    "  --error TRIGGER       answer with an error code (0x13-0x18, 0x42)\n"
    "  --garbage TRIGGER     send line noise after the response\n"
    "  --garbage-bytes N     bytes of noise (default 8)\n"
    "  --silence TRIGGER     fall silent\n"
    "  --silence-secs N      for this long (default 5)\n"
    "  --hangup TRIGGER      hang up the pty or TCP connection\n"
    "\n"
    "Navigation unit:\n"
    "  --nav KIND            also run a navigation unit: etak, gps, gps-timed or nmea\n"
    "                        (reports every second without being polled)\n"
    "  --nav-pty, --nav-link-file FILE, --nav-tty PATH, --nav-tcp PORT, --nav-rate BPS\n"
    "                        its port, as for the handset; default 2400 bit/s 8E1\n"
    "                        (etak) or 4800 bit/s 8N1 (gps)\n"
    "  --nav-short TRIGGER   cut an answer short\n"
    "  --nav-silence TRIGGER stop answering for --silence-secs\n"
    "\n"
    "  --quiet               do not print the pty paths\n"
    "  --help                this text\n"
    "\n"
    "The counts of requests received, answered and faults injected are printed\n"
    "at exit and on SIGUSR1. Inside kv (handset_port sim, nav_port sim) the same\n"
    "options may be given in the environment variable KVSIM_ARGS.\n";

// Succeeds only if the whole text was used: for "12x" end stops at the x and the result is false.
// A number too large, or a negative one, still counts as parsed and comes back as a huge value, so
// callers with a limit must test the range themselves.
bool to_ulong(const std::string& s, unsigned long& v, int base = 10) {
  char* end = nullptr;
  v = std::strtoul(s.c_str(), &end, base);
  // The empty text needs its own test, because strtoul converts nothing there and leaves end on
  // the terminating zero, which would look like success with the value 0.
  return !s.empty() && *end == '\0';
}
// Same whole-text rule as to_ulong. strtod also accepts "nan"; callers write their limits as
// conditions that must hold, such as d >= 0, and these are false for a NaN, so it is refused.
bool to_double(const std::string& s, double& v) {
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  return !s.empty() && *end == '\0';
}

// Takes an exact, case-sensitive name or the number itself: "cedar2" and "3" both give 3. Two
// names share model 0. On failure model keeps its old value.
bool parse_model(const std::string& s, uint16_t& model) {
  static constexpr struct {
    const char* name;
    uint16_t model;
  } names[] = {{"mobile", 0}, {"kv_lite", 0}, {"portable", 1}, {"cedar1", 2},
               {"cedar2", 3}, {"rowan", 4},   {"larch", 5}};
  for (const auto& n : names)
    if (s == n.name) {
      model = n.model;
      return true;
    }
  unsigned long v = 0;
  // The upper limit also refuses negative text, since "-1" wraps to the largest unsigned long.
  if (to_ulong(s, v) && v <= 5) {
    model = static_cast<uint16_t>(v);
    return true;
  }
  return false;
}

// Shared by --spc-file and KVSIM_SPC. Blanks and line ends are dropped from the end only, so a
// line from a CRLF file passes while a leading blank makes the length wrong. spc is assigned only
// after every test has passed, so a rejected text leaves the earlier code in place.
bool read_spc(const std::string& text, std::string& spc) {
  std::string t = text;
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ')) t.pop_back();
  if (t.size() != 6) return false;
  // Checks each character instead of using to_ulong, which would let a sign through: "+12345" also
  // has six characters. Keeping the text also preserves leading zeros.
  for (char c : t)
    if (c < '0' || c > '9') return false;
  spc = t;
  return true;
}

}  // namespace

const char* sim_help_text() { return help_text; }

// Runs of blanks count as one separator, and there is no quoting, so a value containing a blank
// cannot be passed this way. A null pointer, as getenv returns for an unset variable, gives an
// empty list.
std::vector<std::string> sim_split_args(const char* text) {
  std::vector<std::string> out;
  if (!text) return out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Arguments are applied as they are read, so a later option overrides an earlier one, and when the
// result is false o already holds the changes made up to that point. Callers should then discard
// it.
bool sim_parse_options(const std::vector<std::string>& args, sim_options& o, std::string& error) {
  // Returns a reference into the settings, indexed by the enum's value, so that parse fills the
  // trigger in place.
  auto fault = [&](fault_kind k) -> fault_trigger& {
    return o.dev.faults.triggers[static_cast<size_t>(k)];
  };
  for (size_t i = 0; i < args.size(); ++i) {
    // Stays bound to the option's own word after value() has moved i on, so the error text below
    // names the option and never repeats its value.
    const std::string& a = args[i];
    // Takes the next word whatever it looks like and steps i past it, so the loop does not read it
    // as an option: in "--link-file --fast" the file is named --fast. Returns false, with i
    // unchanged, at the end of the list.
    auto value = [&](std::string& v) {
      if (i + 1 >= args.size()) return false;
      v = args[++i];
      return true;
    };
    // Fresh for every argument, so a failed conversion cannot leave a number from an earlier
    // option behind.
    std::string v;
    unsigned long n = 0;
    double d = 0;
    bool ok = true;
    // In branches of the form "ok = test, store" the comma binds last, so the stores run even when
    // the test fails; the !ok check after the chain then ends the parse. For example, --tcp 70000
    // stores a truncated port and is still refused. Limits are tested on the wide n before the
    // narrowing cast.
    if (a == "--help" || a == "-h")
      o.help = true;
    else if (a == "--pty")
      o.port.type = port_config::kind::pty;
    else if (a == "--link-file")
      ok = value(o.port.link_file);
    else if (a == "--pty-link")
      ok = value(o.port.pty_link), o.port.type = port_config::kind::pty;
    else if (a == "--tty")
      ok = value(o.port.tty_path), o.port.type = port_config::kind::tty;
    else if (a == "--tcp")
      ok = value(v) && to_ulong(v, n) && n > 0 && n < 65536,
      o.port.tcp_port = static_cast<uint16_t>(n), o.port.type = port_config::kind::tcp;
    else if (a == "--link") {
      // A missing value leaves v empty, which matches no kind, so the final else reports it just
      // like an unknown name.
      ok = value(v);
      if (v == "async")
        o.dev.link = link_kind::async;
      else if (v == "sdlc")
        o.dev.link = link_kind::sdlc;
      else if (v == "mono" || v == "monosync")
        o.dev.link = link_kind::mono;
      else if (v == "kvc")
        o.dev.link = link_kind::kvc;
      else
        ok = false;
    } else if (a == "--rate")
      ok = value(v) && to_ulong(v, n) && n >= 300 && n <= 921600,
      o.port.rate_bps = static_cast<uint32_t>(n), o.rate_given = true;
    else if (a == "--fast")
      o.port.fast = o.nav_port.fast = true;
    else if (a == "--record")
      ok = value(v), o.port.record = o.dev.record = std::make_shared<sim_record>(v);
    else if (a == "--address")
      ok = value(v) && to_ulong(v, n) && n >= 1 && n <= 254,
      o.dev.addr.own = static_cast<uint8_t>(n), o.addr_given = true;
    else if (a == "--no-address")
      o.addr_off = true;
    else if (a == "--no-handset")
      o.handset = false;
    else if (a == "--model")
      ok = value(v) && parse_model(v, o.dev.hs.model);
    else if (a == "--esn")
      ok = value(v) && to_ulong(v, n, 16) && n <= 0xFFFFFFFFUL,
      o.dev.hs.identity.esn = static_cast<uint32_t>(n);
    else if (a == "--number0" || a == "--number1") {
      // The comparison gives 0 or 1, which picks the NAM's entry in both arrays.
      const size_t k = a == "--number1";
      // Punctuation is skipped by min_from_digits, so 619-555-1234 works as well as the bare ten
      // digits.
      ok = value(v) && min_from_digits(v, o.dev.hs.identity.min1[k], o.dev.hs.identity.min2[k]);
    } else if (a == "--spc-file") {
      ok = value(v);
      std::ifstream f(v);
      std::string line;
      // Only the first line of the file is read. The chain stops at the first failure, so a
      // missing value, an unreadable file and a malformed code all end in the same message, which
      // does not show the code.
      ok = ok && f && std::getline(f, line) && read_spc(line, o.dev.hs.identity.spc);
      // Keeps sim_finish_options from replacing the file's code with the one from the environment.
      o.spc_given = true;
    } else if (a == "--spc-silence")
      ok = value(v) && to_ulong(v, n) && n <= 3600, o.dev.hs.spc_silence_s = static_cast<double>(n);
    else if (a == "--nv-file")
      ok = value(o.dev.hs.nv_file);
    else if (a == "--sent-log")
      ok = value(o.dev.hs.sent_log);
    else if (a == "--scenario") {
      ok = value(v);
      // Returns directly so that the scenario loader's own error text survives; falling through to
      // the !ok check would replace it with the general message.
      if (ok && !o.dev.scen.load(v, error)) return false;
    } else if (a == "--seed")
      ok = value(v) && to_ulong(v, n), o.dev.hs.seed = n, o.nav_cfg.seed = n;
    else if (a == "--time")
      ok = value(v) && to_double(v, d) && d >= 0, o.dev.hs.epoch_s = d;
    else if (a == "--time-step")
      ok = value(v) && to_double(v, d) && d > 0 && d <= 86400, o.dev.hs.time_step_s = d;
    else if (a == "--message-rate")
      ok = value(v) && to_double(v, d) && d >= 0 && d <= 1000, o.dev.hs.msg_rate = d;
    else if (a == "--log-scale")
      ok = value(v) && to_double(v, d) && d >= 0 && d <= 1000, o.dev.hs.log_scale = d;
    else if (a == "--seq-echo")
      o.dev.hs.seq_echo = true;
    else if (a == "--drop")
      ok = value(v) && fault(fault_kind::drop).parse(v);
    else if (a == "--fcs")
      ok = value(v) && fault(fault_kind::fcs).parse(v);
    else if (a == "--late")
      ok = value(v) && fault(fault_kind::late).parse(v);
    else if (a == "--error")
      ok = value(v) && fault(fault_kind::error).parse(v);
    else if (a == "--garbage")
      ok = value(v) && fault(fault_kind::garbage).parse(v);
    else if (a == "--silence")
      ok = value(v) && fault(fault_kind::silence).parse(v);
    else if (a == "--hangup")
      ok = value(v) && fault(fault_kind::hangup).parse(v);
    else if (a == "--late-ms")
      ok = value(v) && to_ulong(v, n) && n <= 600000,
      o.dev.faults.late_s = static_cast<double>(n) / 1000.0;
    else if (a == "--silence-secs")
      ok = value(v) && to_double(v, d) && d >= 0 && d <= 3600, o.dev.faults.silence_s = d,
      o.nav_cfg.silence_s = d;
    else if (a == "--garbage-bytes")
      ok = value(v) && to_ulong(v, n) && n >= 1 && n <= 1000,
      o.dev.faults.garbage_bytes = static_cast<uint16_t>(n);
    else if (a == "--nav") {
      ok = value(v);
      o.nav = true;
      if (v == "etak")
        o.nav_cfg.kind = nav_kind::etak;
      else if (v == "gps")
        o.nav_cfg.kind = nav_kind::gps;
      else if (v == "gps-timed")
        o.nav_cfg.kind = nav_kind::gps_timed;
      else if (v == "nmea")
        o.nav_cfg.kind = nav_kind::nmea;
      else
        ok = false;
    } else if (a == "--nav-pty")
      o.nav_port.type = port_config::kind::pty;
    else if (a == "--nav-link-file")
      ok = value(o.nav_port.link_file);
    else if (a == "--nav-tty")
      ok = value(o.nav_port.tty_path), o.nav_port.type = port_config::kind::tty;
    else if (a == "--nav-tcp")
      ok = value(v) && to_ulong(v, n) && n > 0 && n < 65536,
      o.nav_port.tcp_port = static_cast<uint16_t>(n), o.nav_port.type = port_config::kind::tcp;
    else if (a == "--nav-rate")
      ok = value(v) && to_ulong(v, n) && n >= 300 && n <= 115200,
      o.nav_port.rate_bps = static_cast<uint32_t>(n), o.nav_rate_given = true;
    else if (a == "--nav-short")
      ok = value(v) && o.nav_cfg.short_answer.parse(v);
    else if (a == "--nav-silence")
      ok = value(v) && o.nav_cfg.silence.parse(v);
    else if (a == "--quiet")
      o.port.quiet = o.nav_port.quiet = true;
    else {
      error = "unknown option '" + a + "' (see --help)";
      return false;
    }
    // The one place where the branches' failures are reported, so a new option only has to set ok.
    if (!ok) {
      error = "bad or missing value for " + a + " (see --help)";
      return false;
    }
  }
  return true;
}

// Settles what cannot be decided while parsing, since options may come in any order: "--rate 9600
// --link sdlc" and the reverse both keep 9600, while --link sdlc alone gets 57600.
void sim_finish_options(sim_options& o) {
  if (!o.rate_given)
    o.port.rate_bps = o.dev.link == link_kind::sdlc || o.dev.link == link_kind::kvc ? 57600 : 38400;
  // The asynchronous link frames every byte with a start and a stop bit; the
  // synchronous cards send 8 bits a byte (the monosync receiver's timing
  // counts on it: 0.208 ms a byte at 38400 bit/s).
  o.port.bits_per_byte = o.dev.link == link_kind::async ? 10 : 8;
  // Only the etak unit differs in its line settings; the other three kinds share 4800 bit/s
  // without parity.
  const bool etak = o.nav_cfg.kind == nav_kind::etak;
  if (!o.nav_rate_given) o.nav_port.rate_bps = etak ? 2400 : 4800;
  // Start, eight data bits, parity and stop make 11; without parity it is 10. At 2400 bit/s a byte
  // therefore takes about 4.6 ms.
  o.nav_port.bits_per_byte = etak ? 11 : 10;  // 8E1 carries a parity bit
  o.nav_port.even_parity = etak;
  // KVC requests carry an address even with --no-address, SDLC ones unless that option was given,
  // and async and mono ones never, even if --address stored a number.
  o.dev.addr.present =
      o.dev.link == link_kind::kvc || (o.dev.link == link_kind::sdlc && !o.addr_off);
  // On KVC the console's default multi-drop address, 255, names station 3 on
  // its last channel: the handset answers there unless told otherwise.
  if (o.dev.link == link_kind::kvc && !o.addr_given) o.dev.addr.own = kKvcDefaultAddress;
  // The file wins over the environment wherever --spc-file stood in the list. Text that read_spc
  // rejects leaves the code already in the identity.
  if (const char* spc = std::getenv("KVSIM_SPC"); spc && !o.spc_given)
    read_spc(spc, o.dev.hs.identity.spc);
  // --model sets only the handset's field, while the identity holds a model of its own; copying it
  // here, after parsing, keeps the two equal.
  o.dev.hs.identity.model = o.dev.hs.model;
}

}  // namespace kvsim
