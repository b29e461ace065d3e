/*
 * Builds packet logs in memory, runs kvlog commands over them and compares the text, error text
 * and exit status with what the records must give. A small fixed drive, shared read-only by many
 * tests, anchors the exact listings, while larger generated logs are compared with another run:
 * threads against the single walk, a whole export against its pieces. CSV goes through a small
 * parser here, JSON through python3 and tracks through xmllint, so those programs must be
 * installed. Another group checks the number, hex and quoting writers directly, and the last test
 * runs the built program through the shell.
 */
#include "log/kvlog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "analyzer/kv_log2.h"
#include "log/kvlog_out.h"
#include "log/kvlog_test_util.h"
#include "log/log_decode.h"
#include "nv/kv_misc.h"

namespace {

// Stamps count fractions of a second since 6 January 1980. The 2450 weeks and 5 days below make
// 1482192000 s, the start of 25 December 2026, and four hours more give 1482206400 s. In stamp
// units that is about 7.77e16, far beyond 32 bits, hence the ull on the first factor.
constexpr uint64_t kSec = kStampUnitsPerSec;
// 2026-12-25 04:00:00 in handset time.
constexpr uint64_t kT0 = (2450ull * 7 * 86400 + 5 * 86400 + 4 * 3600) * kSec;

// A short drive: the snapshot, then searcher, finger and other records of the
// handset with position records between them. Searcher energies (gain 8,
// integration 4, non-coherent 1): peak 100 gives -7 dB, 4000 gives 8 dB and
// 50 gives -10 dB.
log_bytes drive() {
  log_snapshot_fields s;
  s.first = kT0;
  // Latest lies a second after the last stamped record. The summary is expected to end at
  // 04:00:02.000, so its last time has to come from the packets and not from this field.
  s.latest = kT0 + 3 * kSec;
  s.mask = 0xFFDEC9FA;
  s.esn = 0x9F3A0021;
  str_to_min1("555-0123", &s.min1_1);
  str_to_min2("619", &s.min2_1);
  s.sid = 4145;
  s.nid = 1;
  s.channel = 283;
  s.pilot = 120;
  log_bytes f = log_build_snapshot(s);
  // The pilot word holds the PN in its low bits and the pilot's set in its high ones: 0x8000 lists
  // as active, 0x0800 as neighbour. A searcher packet is 25 bytes plus two for each energy, so the
  // three here are 31, 27 and 29 bytes long, and the expected offsets 123, 154, 181 and 210 follow
  // from that.
  log_append(f, log_build_searcher(kT0, 2, 4, 1, 0x8000 | 120, 16384, {3, 100, 7}));
  log_append(f, log_build_searcher(kT0, 2, 4, 1, 0x0800 | 300, 16384, {4000}));
  log_append(f, log_build_searcher(kT0 + kSec / 2, 2, 4, 1, 0x8000 | 7, 100, {50, 1}));
  log_append(f, log_build_finger(kT0 + kSec, {120, 7, 0}, {16390, 120, 0}, {200, 90, 0}));
  // The arguments are time of day, latitude and longitude in 1e-5 degrees, heading and speed in
  // miles per hour: 30 becomes 30 * 1.609344 = 48.3 km/h. These records carry no stamp, so time
  // filters and tracks place them by the handset packet before them.
  log_append(f, log_build_gps(14400, 3287654, -11712345, 90, 30));
  log_append(f, log_build(0x1001, kT0 + 2 * kSec, {0xDE, 0xAD, 0xBE, 0xEF}));
  // Speed is in metres per second here: 13.4 * 3.6 gives the 48.2 km/h expected below. The record
  // has no heading, and its CSV cell must stay empty.
  log_append(f, log_build_etak("+032.887540", "-117.123450", "+13.4"));
  log_append(f, log_build_gps(14403, 3288654, -11712345, 0, 31));
  return f;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  // Splits at LF alone. A CSV row therefore keeps its CR at the end, and the LF that ends the text
  // adds no empty last line.
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// The first word of every line: the offsets of a list.
std::vector<uint64_t> offsets(const std::string& list) {
  std::vector<uint64_t> v;
  for (const std::string& l : lines(list)) {
    // Offsets fill the first 10 columns, right-aligned; hex dump lines do not.
    if (l.size() < 10 || l[9] < '0' || l[9] > '9') continue;
    // The number is right-aligned; stoull skips the blanks before it and stops at the blank after
    // it. The check above guarantees a digit, without which stoull would throw.
    v.push_back(std::stoull(l));
  }
  return v;
}

// RFC 4180 records: fields split at commas outside quotes, "" inside quotes
// a quote, records ended by CR LF.
std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
  // There is a current row with a current field from the start, so rows.back().back() is valid for
  // the first character, even when the text begins with a comma or a line end.
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      // Looks one character ahead: a doubled quote stands for one quote and the field goes on, a
      // single one closes it. This test has to come before the plain closing quote.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        rows.back().back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        rows.back().back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      // An empty string is appended at once, so two commas in a row, or one before the line end,
      // still count as empty fields. The column counts compared with the header depend on this.
      rows.back().emplace_back();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // Skips the LF of the pair. A CR or LF alone outside quotes is kept as field text, so an
      // export that ended its rows with LF only would come back as one long row and fail the row
      // counts.
      ++i;
      rows.emplace_back(1);
    } else {
      rows.back().back() += c;
    }
  }
  EXPECT_FALSE(quoted) << "an open quote at the end";
  // The last CR LF has already opened a new row; one empty field and nothing more means that no
  // text followed it.
  if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
  return rows;
}

std::string temp_path(const std::string& name) {
  // The process number keeps test programs that run at the same time from overwriting each other's
  // files.
  return testing::TempDir() + "kvlog_" + std::to_string(getpid()) + "_" + name;
}

void write_file(const std::string& path, const std::string& text) {
  // The stream is a temporary, destroyed at the end of this statement. The file is therefore
  // flushed and closed before a caller starts a command that reads it.
  std::ofstream(path, std::ios::binary) << text;
}

// xmllint's verdict on the document against the schema; its messages in why.
bool valid_xml(const std::string& doc, const char* schema, std::string& why) {
  const std::string path = temp_path("doc.xml"), msgs = temp_path("xmllint.txt");
  write_file(path, doc);
  // Both output streams go into the message file, which is read back into why before it is
  // removed. Any status but 0 counts as a refusal, so print why on failure to see what xmllint
  // objected to.
  const std::string cmd = std::string("xmllint --noout --schema ") + KV_SOURCE_DIR +
                          "/log/testdata/" + schema + " " + path + " >" + msgs + " 2>&1";
  const int rc = std::system(cmd.c_str());
  std::ifstream in(msgs);
  why.assign(std::istreambuf_iterator<char>(in), {});
  std::remove(path.c_str());
  std::remove(msgs.c_str());
  return rc == 0;
}

const std::map<std::string, log_bytes> kDrive{{"drive.log", drive()}};

TEST(KvlogSummary, IdentitySpanKindsPositionsAndDamage) {
  kvlog_result r = kvlog_run({"summary", "drive.log"}, kDrive);
  EXPECT_EQ(r.status, kKvlogOk);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "drive.log\n"
            "  ESN            0x9F3A0021\n"
            "  Analog #       Unused\n"
            "  Digital #      (619) 555-0123\n"
            "  Model          1 portable\n"
            "  Software       02.71, directory DMSS0271, compiled Jun 12 1995 15:33\n"
            "  Mode           CDMA\n"
            "  SID, NID       4145, 0x0001\n"
            "  Channel        283\n"
            "  Pilot PN       120\n"
            "  Log mask       0xFFDEC9FA\n"
            "  First packet   2026-12-25 04:00:00.000\n"
            "  Last packet    2026-12-25 04:00:02.000\n"
            "  Span           2.000 s\n"
            "  Packets        9, 378 bytes\n"
            "    code        packets         bytes  kind\n"
            "    0x1FFE            1           123  Status snapshot\n"
            "    0x1001            1            16  AGC Val & Closed Loop Pwr Ctrl\n"
            "    0x100B            1            27  Temporal Analyzer Finger\n"
            "    0x100D            1            39  ETAK Position and Speed\n"
            "    0x100F            3            87  TA Searcher Data\n"
            "    0x1014            2            86  GPS Info\n"
            "  Positions      3, 1.334 km\n"
            "  Damage         none\n");
}

TEST(KvlogSummary, SeveralFilesAndOneWithoutSnapshot) {
  // One payload byte after the 12 bytes of length, code and stamp gives the 13 bytes expected in
  // the kind's row.
  log_bytes bare = log_build(0x1016, 5 * kSec, {1});
  kvlog_result r =
      kvlog_run({"summary", "drive.log", "bare.log"}, {{"drive.log", drive()}, {"bare.log", bare}});
  EXPECT_EQ(r.status, kKvlogOk);
  EXPECT_NE(r.out.find("\nbare.log\n  Snapshot       none\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("0x1016            1            13  Sparse AGC & Closed Loop PCtl"),
            std::string::npos);
  EXPECT_NE(r.out.find("  Positions      0, 0.000 km\n"), std::string::npos);
}

// A long drive for the summary's threads: the drive's records again and
// again with the positions moving, a second snapshot (the first one counts),
// stamps that are sometimes 0, and records whose payloads look like runs of
// packets, so that regions starting inside them begin on a false packet.
log_bytes long_drive() {
  log_bytes f = drive();
  // Forty packets of 12 bytes, length 12 and code 0x1001, make a payload of 480 bytes. A reader
  // that starts at one of the inner packets can follow many plausible lengths in a row before it
  // reaches the real end of the record.
  log_bytes fake;
  for (int i = 0; i < 40; ++i) {
    log_append(fake, {12, 0, 0x01, 0x10, 1, 2, 3, 4, 5, 6, 7, 8});
  }
  // Only the ESN matters: it differs from the first snapshot's, so a summary that took this later
  // one would show 0x12345678.
  log_snapshot_fields s;
  s.esn = 0x12345678;
  for (int i = 0; i < 300; ++i) {
    const uint64_t t = kT0 + static_cast<uint64_t>(i) * kSec;
    log_append(f, log_build_searcher(t, 2, 4, 1, 0x8000 | (i % 512), 16384, {3, 100, 7}));
    // The longitude swings with i % 7, so the summed distance depends on the order of the points
    // and on the step between one region's last point and the next region's first.
    log_append(f, log_build_gps(14400 + i, 3287654 + 37 * i, -11712345 - 11 * i * (i % 7), 90, 30));
    if (i % 3 == 0) log_append(f, log_build(0x1001, t, fake));
    // Inside a run of 0x10 bytes a length reads as 4112 and a code as 0x1010, another false packet
    // to begin on. With i % 97 of 0 the packet has no payload at all, and every fifth one has
    // stamp 0.
    log_append(f, log_build(0x1016, i % 5 ? t : 0, log_bytes(static_cast<size_t>(i % 97), 0x10)));
    if (i % 4 == 0) log_append(f, log_build_etak("+032.887540", "-117.123450", "+13.4"));
    if (i == 150) log_append(f, log_build_snapshot(s));
  }
  return f;
}

TEST(KvlogSummary, ThreadsGiveTheOneWalksOutputSoundOrDamaged) {
  const log_bytes sound = long_drive();
  // Puts tail into the sound file at byte at. With cut the file ends there; otherwise the rest
  // follows, so that later regions hold whole packets which the summary must still leave out, as
  // they lie behind the damage.
  auto with = [&](size_t at, const log_bytes& tail, bool cut) {
    log_bytes f(sound.begin(), sound.begin() + static_cast<long>(at));
    log_append(f, tail);
    if (!cut) f.insert(f.end(), sound.begin() + static_cast<long>(at), sound.end());
    return f;
  };
  const size_t mid = sound.size() / 2 + 5;  // inside a packet
  // Where packets begin near the middle: the one at or after mid.
  size_t at = 0;
  while (at < mid) at += static_cast<size_t>(sound[at] | sound[at + 1] << 8);
  const struct {
    const char* name;
    log_bytes file;
  } files[] = {
      {"sound", sound},
      {"bad code", with(at, log_build(0x2222, 0, {}), false)},
      {"short length", with(at, {5, 0, 0x01, 0x10}, false)},
      {"past the end", with(mid, {}, true)},
      {"torn tail", with(sound.size(), {20, 0, 0x01}, true)},
  };
  // Each damaged file breaks in its own way: a whole packet with a code that is none, a length of
  // 5 that does not cover the 12-byte header, a cut in the middle of a packet, and three stray
  // bytes after the last packet.
  for (const auto& c : files) {
    SCOPED_TRACE(c.name);
    const kvlog_result one = kvlog_run({"summary", "drive.log"}, {{"drive.log", c.file}});
    ASSERT_NE(one.out.find("ESN            0x9F3A0021"), std::string::npos) << one.out;
    // The 492-byte records are longer than a region of 50 or 333 bytes, so some regions lie wholly
    // inside one packet and hold no packet start. At 20000 bytes a region holds many packets.
    for (uint64_t region : {50u, 333u, 4096u, 20000u}) {
      SCOPED_TRACE(region);
      const kvlog_result r =
          kvlog_run({"summary", "drive.log"}, {{"drive.log", c.file}}, "", region);
      EXPECT_EQ(r.status, one.status);
      EXPECT_EQ(r.out, one.out);
      EXPECT_EQ(r.err, one.err);
      // A sound file is read by the threads alone; damage is left to the
      // one walk.
      EXPECT_EQ(r.reads == 0, one.status == kKvlogOk);
    }
  }
}

// Regions larger than a thread's read: packets straddle the reads inside
// every region, and the threads still give the one walk's output.
TEST(KvlogSummary, ThreadsCarryPacketsAcrossTheirReads) {
  // Each round appends whole packets, so the joined file is sound, and its repeated snapshots must
  // not replace the identity from the first.
  log_bytes sound;
  while (sound.size() < 1500000) log_append(sound, long_drive());
  log_bytes bad = sound;
  size_t at = 0;
  while (at < 1100000) at += static_cast<size_t>(bad[at] | bad[at + 1] << 8);
  // Only the low byte of the code changes. The length stays right, so the walk is still in step at
  // this packet, and the packets before and after it are whole.
  bad[at + 2] = 0x22;  // a code no packet has
  for (const log_bytes* f : {&sound, &bad}) {
    const kvlog_result one = kvlog_run({"summary", "drive.log"}, {{"drive.log", *f}});
    for (uint64_t region : {300000u, 700000u}) {
      SCOPED_TRACE(region);
      const kvlog_result r = kvlog_run({"summary", "drive.log"}, {{"drive.log", *f}}, "", region);
      EXPECT_EQ(r.status, one.status);
      EXPECT_EQ(r.out, one.out);
      EXPECT_EQ(r.err, one.err);
      // Compares the two files in one line: no reads by the single walk for the sound file, some
      // for the bad one.
      EXPECT_EQ(r.reads == 0, f == &sound);
    }
  }
}

// Each expected offset is the one before plus the length in the fourth column, as in 123 + 31 =
// 154. Records with stamp 0 show a dash for the time. The finger whose values are all 0 is listed
// as idle, and a kind without a decode shows its payload bytes.
TEST(KvlogList, OneLinePerPacketWithItsDecode) {
  kvlog_result r = kvlog_run({"list", "drive.log"}, kDrive);
  EXPECT_EQ(r.status, kKvlogOk);
  const std::vector<std::string> want = {
      "         0  2026-12-25 04:00:00.000  0x1FFE   123  Status snapshot: ESN 0x9F3A0021, "
      "(619) 555-0123, CDMA, SID 4145, NID 0x0001, channel 283, pilot 120",
      "       123  2026-12-25 04:00:00.000  0x100F    31  TA Searcher Data: pn 120 active, window "
      "end 16384, gain 8, integration 4, non-coherent 1, 3 energies, peak 100, -7 dB",
      "       154  2026-12-25 04:00:00.000  0x100F    27  TA Searcher Data: pn 300 neighbour, "
      "window end 16384, gain 8, integration 4, non-coherent 1, 1 energies, peak 4000, 8 dB",
      "       181  2026-12-25 04:00:00.500  0x100F    29  TA Searcher Data: pn 7 active, window "
      "end 100, gain 8, integration 4, non-coherent 1, 2 energies, peak 50, -10 dB",
      "       210  2026-12-25 04:00:01.000  0x100B    27  Temporal Analyzer Finger: 1: pn 120 "
      "position 16390 energy 200; 2: pn 7 position 120 energy 90; 3: idle",
      "       237  -                        0x1014    43  GPS Info: GPS 32.87654 -117.12345, 48.3 "
      "km/h, heading 90, time of day 14400",
      "       280  2026-12-25 04:00:02.000  0x1001    16  AGC Val & Closed Loop Pwr Ctrl: DE AD BE "
      "EF",
      "       296  -                        0x100D    39  ETAK Position and Speed: Etak 32.887540 "
      "-117.123450, 48.2 km/h",
      "       335  -                        0x1014    43  GPS Info: GPS 32.88654 -117.12345, 49.9 "
      "km/h, heading 0, time of day 14403",
  };
  EXPECT_EQ(lines(r.out), want);
}

TEST(KvlogList, UndecodableRecordsAndLongPayloadsShowTheirBytes) {
  log_bytes f = log_build_searcher(kT0, 2, 4, 1, 120, 0, {1, 2});
  // Bytes 23 and 24 hold the energy count. With 3 there, the record would need 31 bytes but has
  // 29, so the list must fall back to the raw payload instead of reading past the packet; the 03
  // 00 in the expected bytes is this count.
  le_put16(&f[23], 3);  // one energy more than the record holds
  log_append(f, log_build(0x1004, kT0, log_bytes(20, 0x11)));
  kvlog_result r = kvlog_run({"list", "f"}, {{"f", f}});
  std::vector<std::string> l = lines(r.out);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_NE(l[0].find("TA Searcher Data: 02 04 01 78 00 00 00 00 00 00 00 03 00 01 00 02"),
            std::string::npos)
      << l[0];
  EXPECT_NE(l[1].find("Access Channel Msgs: 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 ..."),
            std::string::npos);
}

TEST(KvlogList, KindAndTimeFilters) {
  struct filter_case {
    std::vector<std::string> args;
    std::vector<uint64_t> offsets;
  };
  // A kind may be a code, the number above 0x1000 in decimal (20 is 0x1014), or part of a name in
  // either case; position also picks GPS Info, whose name lacks the word. For the range from
  // 04:00:00.5 to 04:00:01, the packets at 181 (.500) and 210 (1.000) are in, and the GPS record
  // at 237 goes with 210. The packet at 280 has 2.000, so it and the positions after it are out.
  const filter_case cases[] = {
      {{"--kind", "searcher"}, {123, 154, 181}},
      {{"--kind", "0x1014"}, {237, 335}},
      {{"--kind", "20"}, {237, 335}},
      {{"--kind", "position"}, {237, 296, 335}},
      {{"--kind", "snapshot,11"}, {0, 210}},
      {{"--kind", "GPS", "--kind", "etak"}, {237, 296, 335}},
      // Position records go by the handset packet before them.
      {{"--from", "2026-12-25T04:00:01"}, {210, 237, 280, 296, 335}},
      // A time covers the whole second, minute or day it names.
      {{"--to", "2026-12-25 04:00:00"}, {0, 123, 154, 181}},
      {{"--from", "2026-12-25T04:00:00.5", "--to", "2026-12-25T04:00:01"}, {181, 210, 237}},
      {{"--to", "2026-12-25"}, {0, 123, 154, 181, 210, 237, 280, 296, 335}},
      {{"--from", "2026-12-26"}, {}},
      {{"--kind", "searcher", "--from", "2026-12-25 04:00:00.100"}, {181}},
  };
  for (const filter_case& c : cases) {
    std::vector<std::string> args{"list"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("drive.log");
    kvlog_result r = kvlog_run(args, kDrive);
    EXPECT_EQ(r.status, kKvlogOk) << r.err;
    // Offsets identify the packets exactly, so one comparison catches a missing packet, an extra
    // one and a wrong order.
    EXPECT_EQ(offsets(r.out), c.offsets) << args[1] << " " << args[2];
  }
}

TEST(KvlogList, HexDumpsWholePackets) {
  kvlog_result r = kvlog_run({"list", "--hex", "--kind", "1", "drive.log"}, kDrive);
  std::vector<std::string> l = lines(r.out);
  ASSERT_EQ(l.size(), 2u);
  // The 16 bytes are length 0x0010, code 0x1001, the stamp and the payload, with the low byte
  // first in each number. The stamp is 0x0114151BDE400000, which is 1482206402 s at 52428800 units
  // a second, two seconds after the start of the drive.
  EXPECT_EQ(l[1], "    0000  10 00 01 10 00 00 40 DE 1B 15 14 01 DE AD BE EF");
}

TEST(KvlogExport, CsvRowsHaveTheHeadersColumns) {
  kvlog_result r = kvlog_run({"export", "--format", "csv", "drive.log"}, kDrive);
  ASSERT_EQ(r.status, kKvlogOk);
  EXPECT_NE(r.out.find("\r\n"), std::string::npos);
  auto rows = parse_csv(r.out);
  // The header and nine packets. Row i below is thus the i-th packet of the drive, counted from 1.
  ASSERT_EQ(rows.size(), 10u);
  const std::vector<std::string>& head = rows[0];
  for (size_t i = 1; i < rows.size(); ++i) ASSERT_EQ(rows[i].size(), head.size()) << "row " << i;
  auto col = [&](size_t row, const std::string& name) {
    auto it = std::find(head.begin(), head.end(), name);
    EXPECT_NE(it, head.end()) << name;
    // A column that is missing fails the test and yields "?", so the lookup does not index past
    // the row.
    return it == head.end() ? std::string("?") : rows[row][it - head.begin()];
  };
  struct cell_case {
    size_t row;
    const char* column;
    const char* value;
  };
  // Besides the values, the cells check what stays empty: lat in a searcher row, the plain pn
  // column in a finger row, time where the stamp is 0, heading in an ETAK row, and data where the
  // record was decoded. Only the row without a decode shows its payload as hex.
  const cell_case cells[] = {
      {1, "kind", "Status snapshot"},
      {1, "esn", "0x9F3A0021"},
      {1, "number", "(619) 555-0123"},
      {1, "sid", "4145"},
      {1, "pn", "120"},
      {1, "model", "portable"},
      {1, "software", "02.71"},
      {2, "time", "2026-12-25T04:00:00.000"},
      {2, "code", "0x100F"},
      {2, "pn", "120"},
      {2, "set", "active"},
      {2, "gain", "8"},
      {2, "energies", "3 100 7"},
      {2, "energies_log", "38 160 67"},
      {2, "energy_db", "-7"},
      {2, "lat", ""},
      {3, "set", "neighbour"},
      {5, "f1_pn", "120"},
      {5, "f2_pos", "120"},
      {5, "f3_energy", "0"},
      {5, "pn", ""},
      {6, "time", ""},
      {6, "stamp", "0"},
      {6, "lat", "32.876540"},
      {6, "lon", "-117.123450"},
      {6, "speed_kmh", "48.3"},
      {6, "heading", "90"},
      {6, "gps_time", "14400"},
      {6, "gps_source", "1"},
      {7, "data", "DEADBEEF"},
      {7, "kind", "AGC Val & Closed Loop Pwr Ctrl"},
      {8, "heading", ""},
      {8, "speed_kmh", "48.2"},
      {8, "data", ""},
  };
  for (const cell_case& c : cells) {
    EXPECT_EQ(col(c.row, c.column), c.value) << "row " << c.row << " " << c.column;
  }
}

// Rows are formatted in blocks on several threads: a file of many blocks,
// with a row longer than a block's first text and an energy list longer than
// one output run, gives the rows of its pieces exported one by one, in order.
TEST(KvlogExport, ManyBlocksGiveTheRowsOfTheirPiecesInOrder) {
  log_bytes f = log_build_snapshot({});
  std::vector<size_t> cuts = {f.size()};
  // A record of 65535 bytes comes up every 50 packets, so the size is reached within 308 packets
  // and the 16-bit i cannot wrap.
  for (uint16_t i = 0; f.size() < 400 * 1024; ++i) {
    const uint64_t t = (1482192000ull + 4 * 3600 + i) * kStampUnitsPerSec;
    if (i % 50 == 7) {
      // The largest packet a 16-bit length can give: 12 bytes of header and 65523 of payload,
      // which makes 131046 hex digits in its row.
      log_append(f, log_build(0x1007, t, log_bytes(65535 - 12, static_cast<uint8_t>(i))));
    } else if (i % 50 == 8) {
      std::vector<uint16_t> e(1500);
      // The product is cut to 16 bits. As 7919 is odd, the 1500 values are all different, and
      // their decimal texts vary in length.
      for (size_t k = 0; k < e.size(); ++k) e[k] = static_cast<uint16_t>(k * 7919 + i);
      log_append(f, log_build_searcher(t, 2, 32, 3, 0x8000 | 120, 16500, e));
    } else if (i % 3 == 0) {
      log_append(f, log_build_searcher(t, 1, 32, 2, 0x0800 | (i % 512), 16496,
                                       {i, 65535, 0, static_cast<uint16_t>(i * 31)}));
    } else if (i % 3 == 1) {
      log_append(f, log_build_finger(t, {84, 84, 228}, {16379, 16413, i}, {67, 13, 0}));
    } else {
      log_append(f, log_build_gps(i, 3288000 + i, -11723000 - i, 59, 30));
    }
    // Cuts fall only between packets, because each piece is exported as a file of its own and has
    // to be sound. The first piece is the snapshot alone.
    if (i % 40 == 39) cuts.push_back(f.size());
  }
  cuts.push_back(f.size());

  for (const char* format : {"csv", "jsonl"}) {
    SCOPED_TRACE(format);
    const bool csv = std::string(format) == "csv";
    kvlog_result whole = kvlog_run({"export", "--format", format, "drive.log"}, {{"drive.log", f}});
    ASSERT_EQ(whole.status, kKvlogOk) << whole.err;
    // The pieces, each with its rows' offsets moved to where it lies.
    std::string want;
    for (size_t c = 0; c < cuts.size(); ++c) {
      const size_t from = c == 0 ? 0 : cuts[c - 1];
      log_bytes piece(f.begin() + static_cast<long>(from), f.begin() + static_cast<long>(cuts[c]));
      kvlog_result r =
          kvlog_run({"export", "--format", format, "piece.log"}, {{"piece.log", piece}});
      ASSERT_EQ(r.status, kKvlogOk) << r.err;
      std::vector<std::string> rows = lines(r.out);
      // For CSV the header is taken from the first piece only; JSON lines have none.
      for (size_t k = csv && c > 0 ? 1 : 0; k < rows.size(); ++k) {
        std::string& row = rows[k];
        const size_t at = csv ? 0 : std::strlen("{\"offset\":");
        const size_t end = row.find_first_not_of("0123456789", at);
        if (end > at && (!csv || k > 0)) {
          // A row from a piece counts its offset from the piece's start. Adding from gives the
          // offset in the whole file: the first packet of the second piece has 0 there and becomes
          // 123. The rest of the row must not depend on where the packet lies.
          row = row.substr(0, at) + std::to_string(std::stoull(row.substr(at, end - at)) + from) +
                row.substr(end);
        }
        want += row + "\n";
      }
    }
    std::vector<std::string> got_rows = lines(whole.out);
    std::string got;
    for (const std::string& row : got_rows) got += row + "\n";
    EXPECT_EQ(got.size(), want.size());
    // Compared as a truth value, so a failure does not print two texts of hundreds of kilobytes;
    // the sizes above give the first hint.
    EXPECT_TRUE(got == want);

    // Filtered, the packets kept do not lie back to back (within a block and
    // across blocks): the rows are the whole export's rows of those kinds,
    // each with its own offset.
    kvlog_result some = kvlog_run({"export", "--format", format, "--kind", "7,15,20", "drive.log"},
                                  {{"drive.log", f}});
    ASSERT_EQ(some.status, kKvlogOk) << some.err;
    std::string kept;
    for (size_t k = 0; k < got_rows.size(); ++k) {
      const std::string& row = got_rows[k];
      const bool header = csv && k == 0;
      // The codes can be searched as text because payload bytes are written as bare hex digits,
      // without 0x, and so cannot look like a code.
      if (header || row.find("0x1007") != std::string::npos ||
          row.find("0x100F") != std::string::npos || row.find("0x1014") != std::string::npos) {
        kept += row + "\n";
      }
    }
    std::string some_rows;
    for (const std::string& row : lines(some.out)) some_rows += row + "\n";
    // Guards the comparison that follows, which would also hold if both sides were empty or nearly
    // so.
    EXPECT_GT(lines(some.out).size(), 100u);
    EXPECT_TRUE(some_rows == kept);
  }
}

TEST(KvlogExport, CsvQuotesCellNamesThatNeedIt) {
  const std::string cells = temp_path("cells.nam");
  // Each line of the cell file has a name, a PN and a colour. The first name is exactly four
  // characters long and holds both a comma and a quote, so it has to be quoted and its quote
  // doubled. The expected plai shows that a longer name is cut to four.
  write_file(cells, "A,\"B 120 RED\nplain 7 GRE\n");
  kvlog_result r =
      kvlog_run({"export", "--format", "csv", "--kind", "15", "drive.log"}, kDrive, cells);
  std::remove(cells.c_str());
  ASSERT_EQ(r.status, kKvlogOk) << r.err;
  auto rows = parse_csv(r.out);
  ASSERT_EQ(rows.size(), 4u);
  const size_t cell = std::find(rows[0].begin(), rows[0].end(), "cell") - rows[0].begin();
  EXPECT_EQ(rows[1][cell], "A,\"B");
  EXPECT_NE(r.out.find(",\"A,\"\"B\","), std::string::npos);
  EXPECT_EQ(rows[2][cell], "Othr");  // PN 300 is not in the file
  EXPECT_EQ(rows[3][cell], "plai");
}

TEST(KvlogOut, NumbersAreWhatToCharsWrites) {
  std::vector<uint64_t> values = {0,
                                  1,
                                  9,
                                  10,
                                  9999,
                                  10000,
                                  10001,
                                  19999,
                                  1234500099,
                                  99999999,
                                  100000000,
                                  100000001,
                                  4294967295,
                                  4294967296,
                                  9999999999999999,
                                  10000000000000000,
                                  10000000000000001,
                                  12345678901234567890u,
                                  9223372036854775808u,
                                  UINT64_MAX};
  // And a spread of every length, with the digits at the pieces' edges.
  for (uint64_t v = 1, k = 7; v < UINT64_MAX / 10; v = v * 10 + k % 10, k = k * 31 + 3) {
    // The loop stops before v * 10 could overflow. The product for k may wrap, which is well
    // defined for unsigned numbers and only varies the digits.
    values.push_back(v);
    values.push_back(v - 1);
  }
  // Both caches live through the whole loop, so each value also meets the high digits left by the
  // one before it, not just a fresh cache.
  kvlog_decimal_cache<8> cache;
  kvlog_decimal_cache<4> cache4;
  for (uint64_t v : values) {
    SCOPED_TRACE(v);
    char want[24];
    const std::string u(want, std::to_chars(want, want + sizeof want, v).ptr);
    // The same bits read as signed: UINT64_MAX becomes -1, and 9223372036854775808 becomes the
    // smallest int64_t, whose size has no positive int64_t. Here num has to negate in unsigned
    // arithmetic.
    const auto i = static_cast<int64_t>(v);
    const std::string n(want, std::to_chars(want, want + sizeof want, i).ptr);
    string_sink sink;
    {
      // The inner scope matters: the text reaches the sink when the destructor of out flushes it,
      // so sink.text is complete only after the brace.
      kvlog_out out(sink);
      out.unum(v).ch(' ').num(i);
    }
    EXPECT_EQ(sink.text, u + " " + n);
    // Twice through the cache: once written whole, once from what it kept,
    // then a neighbour whose high digits differ.
    char got[24];
    EXPECT_EQ(std::string(got, cache.put(got, v)), u);
    EXPECT_EQ(std::string(got, cache.put(got, v)), u);
    // Flipping bit 40 moves the value by about 1.1e12, which changes the digits above the last
    // eight and so above the last four as well. Both caches must then replace the text they kept.
    const std::string next(want, std::to_chars(want, want + sizeof want, v ^ (1ull << 40)).ptr);
    EXPECT_EQ(std::string(got, cache.put(got, v ^ (1ull << 40))), next);
    EXPECT_EQ(std::string(got, cache4.put(got, v)), u);
    EXPECT_EQ(std::string(got, cache4.put(got, v)), u);
    EXPECT_EQ(std::string(got, cache4.put(got, v ^ (1ull << 40))), next);
    EXPECT_EQ(std::string(got, cache4.put(got, v ^ (1ull << 40))), next);
  }
}

TEST(KvlogOut, EightDigitPiecesAreZeroPadded) {
  // A stride through every piece, and the edges of each digit's carry.
  std::vector<uint32_t> values = {0, 1, 9, 10, 99, 100, 9999, 10000, 10001, 99999999};
  // The stride is below 10000, so the upper four digits pass through every value from 0000 to
  // 9999. It shares no factor with 10000 and takes more than 10000 steps, so the lower four digits
  // meet every value too.
  for (uint32_t x = 0; x < 100000000; x += 9973) values.push_back(x);
  for (uint32_t p = 10; p < 100000000; p *= 10) {
    values.push_back(p - 1);
    values.push_back(p);
  }
  for (uint32_t x : values) {
    char want[16], got[16];
    std::snprintf(want, sizeof want, "%08u", static_cast<unsigned>(x));
    // The writer adds no terminating zero, so the string is built from the buffer and the returned
    // end.
    ASSERT_EQ(std::string(got, kvlog_eight_digits(got, x)), want) << x;
  }
}

// Payload hex goes eight and four bytes at a time, then byte by byte: every
// length from none to past three whole steps gives each byte's two digits,
// reads no byte past the run and writes nothing past its text.
TEST(KvlogOut, HexRunIsEachBytesTwoDigits) {
  std::vector<uint8_t> bytes(256 + 64);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  for (size_t start = 0; start < 8; ++start) {
    // 27 is three steps of eight and three single bytes. Where the vector code is used, 13 bytes
    // take all the ways: eight, then four, then one from the table. With n = 0 the data pointer
    // may be null, and no loop may touch it.
    for (size_t n = 0; n <= 27; ++n) {
      // Exactly n bytes of their own, so that a read past them fails under
      // the address sanitizer.
      const std::vector<uint8_t> exact(bytes.begin() + start, bytes.begin() + start + n);
      const uint8_t* b = exact.data();
      std::string want;
      for (size_t i = 0; i < n; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", b[i]);
        want += pair;
      }
      // The 32 marks after the room for the text must survive, since a vector store that ran too
      // far would overwrite them. The returned end is checked as well, because callers go on
      // writing there.
      std::string got(2 * n + 32, '#');
      char* end = kvlog_hex_run(got.data(), b, n);
      ASSERT_EQ(static_cast<size_t>(end - got.data()), 2 * n) << start << " " << n;
      ASSERT_EQ(got.substr(0, 2 * n), want) << start << " " << n;
      ASSERT_EQ(got.substr(2 * n), std::string(32, '#')) << start << " " << n;
    }
  }
  // Every byte value, in one long run.
  std::vector<uint8_t> all(256);
  for (int v = 0; v < 256; ++v) all[v] = static_cast<uint8_t>(v);
  std::string got(512, '#');
  // The short runs above use only a few byte values; this one checks each nibble, including the
  // step from 9 to A, where the digit's character jumps.
  kvlog_hex_run(got.data(), all.data(), all.size());
  for (int v = 0; v < 256; ++v) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", v);
    ASSERT_EQ(got.substr(2 * v, 2), pair) << v;
  }
}

// Fixed decimals are written by hand where the rounding is certain and by
// std::to_chars near a tie: either way the text is to_chars's.
TEST(KvlogOut, FixedDecimalsAreWhatToCharsWrites) {
  // Negative zero keeps its sign. A tie such as 0.5 or 2.5 at no decimals leaves the short way, as
  // its distance from the rounded number is not below one half. 1.005 at two decimals scales to
  // just under 100.5, too close to decide, so to_chars settles it as 1.00. The numbers around 1e15
  // lie on both sides of the limit of the short way.
  std::vector<double> values = {0.0,
                                -0.0,
                                1e-9,
                                -1e-9,
                                0.5,
                                -0.5,
                                2.5,
                                0.125,
                                0.25,
                                1.005,
                                0.0000005,
                                0.0000015,
                                32.876540,
                                -117.123450,
                                95.0,
                                94.950296,
                                48.3,
                                999999.9999995,
                                1e15 - 1,
                                1e15,
                                1e15 + 1,
                                1e300,
                                -1e300,
                                4503599627370495.5,
                                9007199254740993.0,
                                5e-324,
                                2.2250738585072014e-308};
  // Positions as the records give them, speeds as they are converted.
  for (long n = -18000000; n <= 18000000; n += 99991) values.push_back(n / 1e5);
  for (long mph = 0; mph < 300; ++mph) values.push_back(mph * 1.609344);
  for (long v = -999; v <= 999; v += 7) values.push_back(v * 0.36);
  // Halves and near-halves at every scale.
  for (double h = 0.5; h > 1e-10; h /= 10) {
    for (double v : {h, std::nextafter(h, 0.0), std::nextafter(h, 1.0), 3 * h, 7 * h}) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  for (double v : values) {
    for (int decimals = 0; decimals <= 9; ++decimals) {
      // 1e300 has 301 digits before the point, so with a sign, the point and nine decimals it
      // takes 312 characters; kvlog_fixed may use up to 350.
      char want[400], got[400];
      const std::string w(
          want, std::to_chars(want, want + sizeof want, v, std::chars_format::fixed, decimals).ptr);
      ASSERT_EQ(std::string(got, kvlog_fixed(got, v, decimals)), w) << v << " " << decimals;
    }
  }
}

TEST(KvlogOut, Quoting) {
  struct quote_case {
    std::string in, csv, json, xml;
  };
  // A line break stays inside a quoted CSV field but becomes '?' in JSON and XML. Replacement goes
  // byte by byte, so a letter of two UTF-8 bytes gives two question marks. An empty text gives an
  // empty CSV field, but a pair of quotes in JSON.
  const quote_case cases[] = {
      {"plain", "plain", "\"plain\"", "plain"},
      {"a,b", "\"a,b\"", "\"a,b\"", "a,b"},
      {"say \"hi\"", "\"say \"\"hi\"\"\"", "\"say \\\"hi\\\"\"", "say &quot;hi&quot;"},
      {"two\nlines", "\"two\nlines\"", "\"two?lines\"", "two?lines"},
      {"a\\b<&>'", "a\\b<&>'", "\"a\\\\b<&>'\"", "a\\b&lt;&amp;&gt;&apos;"},
      {"\x01\xC3\xA9", "???", "\"???\"", "???"},
      {"", "", "\"\"", ""},
  };
  for (const quote_case& c : cases) {
    std::string csv, json, xml;
    {
      // The sinks are declared before the writers and so are destroyed after them: each writer
      // flushes into a sink that still exists, and the strings are complete after the brace.
      kvlog_text_sink s1(csv), s2(json), s3(xml);
      kvlog_out o1(s1), o2(s2), o3(s3);
      o1.csv(c.in);
      o2.json(c.in);
      o3.xml(c.in);
    }
    EXPECT_EQ(csv, c.csv) << c.in;
    EXPECT_EQ(json, c.json) << c.in;
    EXPECT_EQ(xml, c.xml) << c.in;
  }
}

// The energy lists' text comes from tables of every 16-bit value: each
// value and its fast_log, in records short and long (the two ways a row's
// lists are written), is its decimal text in CSV and in JSON.
TEST(KvlogExport, EveryEnergyValueIsItsDecimalText) {
  log_bytes f = log_build_snapshot({});
  std::vector<uint16_t> all(65536);
  for (size_t v = 0; v < all.size(); ++v) all[v] = static_cast<uint16_t>(v);
  // The short records number 256, the long ones three, with 32000, 32000 and 1536 values. 32000
  // energies make a packet of 64025 bytes, which still fits the 16-bit length; all 65536 values in
  // one would not.
  const size_t kShort = 256, kLong = 32000;
  for (size_t at = 0; at < all.size(); at += kShort) {
    log_append(f, log_build_searcher(kT0, 0, 1, 1, 0x8000, 0,
                                     {all.begin() + at, all.begin() + at + kShort}));
  }
  for (size_t at = 0; at < all.size(); at += kLong) {
    const size_t n = std::min(kLong, all.size() - at);
    log_append(
        f, log_build_searcher(kT0, 0, 1, 1, 0x8000, 0, {all.begin() + at, all.begin() + at + n}));
  }
  const std::map<std::string, log_bytes> files = {{"e.log", f}};
  // Each record's lists as they should read, separated by sep.
  std::vector<std::pair<std::string, std::string>> want;
  auto add_want = [&](size_t at, size_t n, char sep) {
    std::string e, l;
    for (size_t i = at; i < at + n; ++i) {
      if (i > at) e += sep, l += sep;
      e += std::to_string(i);
      l += std::to_string(fast_log(static_cast<uint16_t>(i)));
    }
    want.emplace_back(e, l);
  };
  // The CSV lists are separated by blanks, so they need no quotes inside their cell; the JSON ones
  // by commas. The expected texts are rebuilt for each separator in the order in which the records
  // were appended, short ones first.
  for (const char sep : {' ', ','}) {
    SCOPED_TRACE(sep);
    want.clear();
    for (size_t at = 0; at < all.size(); at += kShort) add_want(at, kShort, sep);
    for (size_t at = 0; at < all.size(); at += kLong)
      add_want(at, std::min(kLong, all.size() - at), sep);
    const bool csv = sep == ' ';
    kvlog_result r = kvlog_run({"export", "--format", csv ? "csv" : "jsonl", "e.log"}, files);
    ASSERT_EQ(r.status, kKvlogOk) << r.err;
    if (csv) {
      auto rows = parse_csv(r.out);
      // The header and the snapshot come before the first searcher row, hence the 2. The
      // energies_log column is expected right after energies.
      ASSERT_EQ(rows.size(), 2 + want.size());
      const auto& head = rows[0];
      const size_t e = std::find(head.begin(), head.end(), "energies") - head.begin();
      for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(rows[2 + i][e], want[i].first) << i;
        ASSERT_EQ(rows[2 + i][e + 1], want[i].second) << i;
      }
    } else {
      std::vector<std::string> l = lines(r.out);
      ASSERT_EQ(l.size(), 1 + want.size());
      for (size_t i = 0; i < want.size(); ++i) {
        const std::string lists =
            "\"energies\":[" + want[i].first + "],\"energies_log\":[" + want[i].second + "],";
        ASSERT_NE(l[1 + i].find(lists), std::string::npos) << i;
      }
    }
  }
}

TEST(KvlogExport, JsonLinesParse) {
  kvlog_result r = kvlog_run({"export", "--format", "jsonl", "drive.log"}, kDrive);
  ASSERT_EQ(r.status, kKvlogOk);
  EXPECT_EQ(lines(r.out).size(), 9u);
  EXPECT_NE(r.out.find("\"energies\":[3,100,7],\"energies_log\":[38,160,67],\"energy_db\":-7"),
            std::string::npos);
  EXPECT_NE(r.out.find("\"fingers\":[{\"pn\":120,\"pos\":16390,\"energy\":200},"),
            std::string::npos);
  // A real JSON parser reads every line and finds the fields' types.
  const std::string path = temp_path("rows.jsonl");
  write_file(path, r.out);
  // The status is 0 only if every line parses and the assertions hold. Lines count from 0 and have
  // no header, so rows[5] is the GPS record that is row 6 of the CSV.
  const std::string cmd =
      "python3 -c 'import json,sys\n"
      "rows=[json.loads(l) for l in open(sys.argv[1])]\n"
      "assert rows[1][\"energies\"]==[3,100,7] and rows[5][\"lat\"]==32.87654, rows\n"
      "assert all(isinstance(r[\"offset\"],int) for r in rows)' " +
      path;
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::remove(path.c_str());
}

// Before the first position the drive has seen PN 120 active at -7 dB, PN 300 at 8 dB and PN 7
// active at -10 dB. PN 300 is the strongest but only a neighbour, so the point must carry 120. Its
// time is that of the finger packet before it, 04:00:01.
TEST(KvlogTrack, GpxAndKmlAreValidAndCarryTheStrongestActivePilot) {
  const std::string cells = temp_path("cells.nam");
  // A name of four characters, three of which XML has to escape, shows that the escaping comes
  // after any shortening and that the document stays valid.
  write_file(cells, "A&<\" 120 RED\n");
  for (const char* format : {"gpx", "kml"}) {
    SCOPED_TRACE(format);
    kvlog_result r = kvlog_run({"track", "--format", format, "drive.log"}, kDrive, cells);
    ASSERT_EQ(r.status, kKvlogOk) << r.err;
    std::string why;
    const bool gpx = std::string(format) == "gpx";
    EXPECT_TRUE(valid_xml(r.out, gpx ? "gpx11_track.xsd" : "kml22_track.xsd", why)) << why;
    if (gpx) {
      EXPECT_NE(r.out.find("<trkpt lat=\"32.876540\" lon=\"-117.123450\"><time>2026-12-25T04:00:"
                           "01.000Z</time><extensions><kv:speed_kmh>48.3</kv:speed_kmh><kv:"
                           "heading>90</kv:heading><kv:pn>120</kv:pn><kv:cell>A&amp;&lt;&quot;"
                           "</kv:cell><kv:energy_db>-7</kv:energy_db></extensions></trkpt>"),
                std::string::npos)
          << r.out;
    } else {
      // -7 dB is in the second colour band.
      EXPECT_NE(r.out.find("<styleUrl>#e1</styleUrl>"), std::string::npos);
      // KML puts longitude before latitude, the reverse of the order of the GPX attributes checked
      // above. The third number is the altitude, written as 0.
      EXPECT_NE(r.out.find("<coordinates>-117.123450,32.876540,0 -117.123450,32.887540,0 "
                           "-117.123450,32.886540,0</coordinates>"),
                std::string::npos);
    }
  }
  std::remove(cells.c_str());
}

TEST(KvlogTrack, TheValidatorRefusesABrokenTrack) {
  kvlog_result r = kvlog_run({"track", "--format", "gpx", "drive.log"}, kDrive);
  std::string doc = r.out, why;
  // A latitude beyond 90 degrees leaves the document well formed, so the refusal comes from the
  // schema's range. Without such a case, the valid verdicts of the test before would say little.
  doc.replace(doc.find("lat=\"32.876540\""), 15, "lat=\"95.000000\"");
  EXPECT_FALSE(valid_xml(doc, "gpx11_track.xsd", why));
  r = kvlog_run({"track", "--format", "kml", "drive.log"}, kDrive);
  doc = r.out;
  doc.replace(doc.find("<styleUrl>"), 10, "<styleURL>");
  EXPECT_FALSE(valid_xml(doc, "kml22_track.xsd", why));
}

TEST(KvlogTrack, LongTracksAreDrawnInPiecesThatJoin) {
  log_bytes f;
  // One step is 1e-5 degrees of latitude, so the latitude in the output tells a point's index:
  // 32.009990 is point 999 and 32.010000 is point 1000.
  for (int i = 0; i < 2500; ++i) log_append(f, log_build_gps(i, 3200000 + i, -11700000, 0, 10));
  kvlog_result r = kvlog_run({"track", "--format", "kml", "f"}, {{"f", f}});
  std::string why;
  EXPECT_TRUE(valid_xml(r.out, "kml22_track.xsd", why)) << why;
  size_t pieces = 0;
  for (size_t at = 0; (at = r.out.find("<LineString>", at)) != std::string::npos; ++at) ++pieces;
  // Point 999 ends the first piece and begins the second, so the drawn line has no gap. With no
  // searcher record in the file, the points have no energy and take the style none.
  EXPECT_EQ(pieces, 3u);
  // The second piece starts at the first one's last point.
  EXPECT_NE(r.out.find("<coordinates>-117.000000,32.009990,0 -117.000000,32.010000,0"),
            std::string::npos);
  EXPECT_NE(r.out.find("<styleUrl>#none</styleUrl>"), std::string::npos);
}

// Every command stops at the damage with one message, exit status 1, after
// writing what was whole.
TEST(KvlogDamage, EveryCommandStopsThereAndSaysSo) {
  // The drive's 378 bytes put the wrong code at offset 378. The sound packet after it must not
  // show up in any output, which the line counts below would reveal.
  log_bytes f = drive();
  log_append(f, log_build(0x2222, 0, {}));
  log_append(f, log_build(0x1001, kT0, {}));
  const std::string msg =
      "kvlog: drive.log: damaged at offset 378: code 0x2222 is not a log code\n";
  struct damage_case {
    std::vector<std::string> args;
    size_t out_lines;
    const char* schema;
  };
  // The counts are those of the sound drive: 9 list lines and 10 CSV rows with the header. The
  // summary keeps its 24 lines, since only the text of the Damage line changes. Tracks must still
  // close their elements, so the schema check applies to them as well.
  const damage_case cases[] = {
      {{"summary"}, 24, nullptr},
      {{"list"}, 9, nullptr},
      {{"export", "--format", "csv"}, 10, nullptr},
      {{"export", "--format", "jsonl"}, 9, nullptr},
      {{"track", "--format", "gpx"}, 8, "gpx11_track.xsd"},
      {{"track", "--format", "kml"}, 14, "kml22_track.xsd"},
  };
  for (const damage_case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("drive.log");
    kvlog_result r = kvlog_run(args, {{"drive.log", f}});
    SCOPED_TRACE(args[0]);
    EXPECT_EQ(r.status, kKvlogDamaged);
    EXPECT_EQ(r.err, msg);
    EXPECT_EQ(lines(r.out).size(), c.out_lines) << r.out;
    std::string why;
    if (c.schema) {
      EXPECT_TRUE(valid_xml(r.out, c.schema, why)) << why;
    }
  }
  // With several files, check goes on to the next after a damaged one, and the exit status still
  // reports the damage.
  kvlog_result r =
      kvlog_run({"check", "drive.log", "good.log"}, {{"drive.log", f}, {"good.log", drive()}});
  EXPECT_EQ(r.status, kKvlogDamaged);
  EXPECT_EQ(r.out,
            "drive.log: damaged at offset 378: code 0x2222 is not a log code (after 9 whole "
            "packets)\ngood.log: sound, 9 packets, 378 bytes\n");
  EXPECT_NE(kvlog_run({"summary", "drive.log"}, {{"drive.log", f}})
                .out.find("  Damage         damaged at offset 378: code 0x2222"),
            std::string::npos);
}

TEST(KvlogUsage, WrongCommandLines) {
  struct usage_case {
    std::vector<std::string> args;
    const char* says;
  };
  // A wrong command line has its own status and must leave the output empty. 0x1020 is just past
  // the 32 codes from 0x1000, so it names no kind.
  const usage_case cases[] = {
      {{}, "no command"},
      {{"dump", "drive.log"}, "unknown command dump"},
      {{"list"}, "list needs a file"},
      {{"list", "drive.log", "drive.log"}, "list takes one file"},
      {{"export", "drive.log"}, "export needs --format csv or --format jsonl"},
      {{"track", "--format", "csv", "drive.log"}, "track needs --format gpx or --format kml"},
      {{"summary", "--format", "csv", "drive.log"}, "--format is for export and track"},
      {{"list", "--kind", "nosuch", "drive.log"}, "no kind matches 'nosuch'"},
      {{"list", "--kind", "0x1020", "drive.log"}, "no kind matches '0x1020'"},
      {{"list", "--from", "12/25/26", "drive.log"}, "--from needs a time"},
      {{"check", "--kind", "1", "drive.log"}, "check reads the whole file"},
      {{"track", "--kind", "1", "--format", "gpx", "drive.log"}, "track takes the positions"},
      {{"list", "--bogus", "drive.log"}, "unknown option --bogus"},
      {{"summary", "drive.log", "-o"}, "-o needs a file"},
  };
  for (const usage_case& c : cases) {
    kvlog_result r = kvlog_run(c.args, kDrive);
    EXPECT_EQ(r.status, kKvlogUsage) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // A file that cannot be opened gives the same status as damage, not the one for a wrong command
  // line.
  kvlog_result r = kvlog_run({"check", "missing.log"}, kDrive);
  EXPECT_EQ(r.status, kKvlogDamaged);
  EXPECT_EQ(r.err, "kvlog: missing.log: No such file or directory\n");
}

// The program itself: standard input, -o, --help, and the man page.
TEST(KvlogProgram, StdinOutputFileAndHelp) {
  const std::string in = temp_path("in.log"), out = temp_path("out.csv");
  const log_bytes f = drive();
  write_file(in, std::string(f.begin(), f.end()));
  const std::string kvlog = std::string(KV_BINARY_DIR) + "/kvlog";
  // The dash names standard input, which the shell feeds from the file.
  std::string cmd = kvlog + " export --format csv -o " + out + " - < " + in;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream csv(out, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(csv)), {});
  EXPECT_EQ(parse_csv(text).size(), 10u);
  cmd = kvlog + " --help > " + out;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream help(out);
  std::string h((std::istreambuf_iterator<char>(help)), {});
  for (const char* word : {"summary", "list", "export", "track", "check", "--kind", "--from",
                           "--to", "--hex", "--format", "-o FILE", "--cells"}) {
    EXPECT_NE(h.find(word), std::string::npos) << word;
  }
  std::ifstream man(std::string(KV_SOURCE_DIR) + "/docs/kvlog.1");
  std::string m((std::istreambuf_iterator<char>(man)), {});
  for (const char* word :
       {".TH KVLOG 1", "summary", "list", "export", "track", "check", "EXIT STATUS"}) {
    EXPECT_NE(m.find(word), std::string::npos) << word;
  }
  // -o naming the input is refused before anything is written.
  cmd = kvlog + " -o " + in + " export --format csv " + in + " 2> /dev/null";
  // std::system returns a wait status, so the exit code has to be taken out of it; a comparison
  // with 0 needs no such step.
  EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), kKvlogUsage);
  std::ifstream again(in, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}),
            std::string(f.begin(), f.end()));
  cmd = kvlog + " check " + in + " > /dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  // Dropping the last byte leaves 42 bytes of the final 43-byte GPS packet, so its length points
  // past the end of the file. The same command that has just succeeded must now report damage.
  write_file(in, std::string(f.begin(), f.end() - 1));  // a torn tail
  EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), kKvlogDamaged);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

}  // namespace
