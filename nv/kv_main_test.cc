// The main screen's handset windows and port pairs, against a scripted
// handset and against the simulated handset's one state.
#include "nv/kv_main.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/kv.h"
#include "core/settings.h"
#include "core/vek_test.h"
#include "screen/kv_disp.h"
#include "screen/kv_field.h"
#include "screen/kv_key.h"
#include "screen/poll_test_util.h"
#include "sim/sim_handset.h"

namespace {

using poll_test::bytes;

// The simulated handset behind the scripted one: every request it is sent
// is answered from the simulator's one state.
struct sim_seam {
  std::unique_ptr<kvsim::handset> hs;
  poll_test::handset fake;
  sim_seam() {
    kvsim::handset_config cfg;
    cfg.epoch_s = 0;
    hs = std::make_unique<kvsim::handset>(cfg);
    // The lambda keeps this object's address, so a sim_seam must stay where it was built. A
    // request that the simulator does not answer becomes nullopt, no answer at all.
    fake.respond = [this](const fake_handset::sent& s) -> std::optional<fake_handset::answer> {
      std::vector<uint8_t> rsp;
      if (!hs->answer(s.packet.data(), s.packet.size(), 1.0, rsp)) return std::nullopt;
      return fake_handset::answer{kStatusReceived, rsp};
    };
  }
  std::vector<bytes> requests() const { return fake.packets(); }
};

// The packets the scripted handset was sent, in order.
std::vector<bytes> sent(const poll_test::handset& hs) { return hs.packets(); }

// The handset's memory as the simulator fills it.
uint8_t sim_mem(uint32_t linear) { return static_cast<uint8_t>((linear * 7) ^ (linear >> 8)); }

std::string cells(int col, int row, int n) {
  std::string s;
  for (int c = col; c < col + n; ++c) s += static_cast<char>(scr_at(c, row).ch);
  return s;
}

// Every field and window of the main screen, put back after each test.
struct main_screen_state {
  // The structs are copied, not the bytes that the window buffers point to; a test that depends on
  // those bytes has to fill them itself.
  std::array<scr_field_type, kMainWindows> w;
  std::array<scr_field_type, 2> s;
  scr_field_type pc, nv, voc;
  std::array<scr_window_type, kMainWindows> ww;
  std::array<scr_window_type, 2> sw;
  scr_window_type pcw, nvw, vocw;
  std::array<scr_field_type, kPortPairs> pa, pv;
  void save() {
    std::copy(fld_window, fld_window + kMainWindows, w.begin());
    std::copy(fld_subwindow, fld_subwindow + 2, s.begin());
    pc = fld_pc_window, nv = fld_nv_window, voc = fld_voc_window;
    std::copy(win_main, win_main + kMainWindows, ww.begin());
    std::copy(win_sub, win_sub + 2, sw.begin());
    pcw = win_pc, nvw = win_nv, vocw = win_voc;
    std::copy(fld_port_addr, fld_port_addr + kPortPairs, pa.begin());
    std::copy(fld_port_val, fld_port_val + kPortPairs, pv.begin());
  }
  void restore() const {
    std::copy(w.begin(), w.end(), fld_window);
    std::copy(s.begin(), s.end(), fld_subwindow);
    fld_pc_window = pc, fld_nv_window = nv, fld_voc_window = voc;
    std::copy(ww.begin(), ww.end(), win_main);
    std::copy(sw.begin(), sw.end(), win_sub);
    win_pc = pcw, win_nv = nvw, win_voc = vocw;
    std::copy(pa.begin(), pa.end(), fld_port_addr);
    std::copy(pv.begin(), pv.end(), fld_port_val);
  }
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come first: kv_main_init replaces the handlers and moves the PC window's buffer
    // pointer, and TearDown puts back what was saved here.
    saved.save();
    set_kv_model(0);
    sleep_status = 0;
    cur_scrn_g = kScrMain;
    kv_main_reset();
    kv_main_init();
    scr_clear();
  }
  void TearDown() override {
    saved.restore();
    kv_main_reset();
    cur_scrn_g = kScrStatus;
    sleep_status = 0;
    set_kv_model(0);
  }
  // Switches off the memory windows only; the NV and vocoder windows keep their state.
  static void all_windows_off() {
    for (scr_field_type& f : fld_window) window_switch(&f, false);
    for (scr_field_type& f : fld_subwindow) window_switch(&f, false);
  }
  // Going through action rather than calling a handler by name also checks that kv_main_init gave
  // the field the right one.
  static void key(scr_field_type* f, uintptr_t k) { f->action(kScrOpKey, f, k); }
  static void cell(scr_field_type* f, uint8_t index, uint8_t size, uint32_t value) {
    // The change lives on the stack, which is enough because the handler is done with it when the
    // call returns.
    scr_cell_change c{index, size, value};
    f->action(kScrOpCell, f, reinterpret_cast<uintptr_t>(&c));
  }
  main_screen_state saved;
};

// A memory fetch answer that echoes the request and carries count bytes.
bytes fetch_answer(const bytes& req, size_t data_bytes, uint8_t fill) {
  // The first 7 bytes of the request, code, address and count, stand before the data as an echo;
  // memory_fetch compares the address among them.
  bytes r(req.begin(), req.begin() + 7);
  r.resize(23, 0);
  for (size_t i = 0; i < data_bytes; ++i) r[7 + i] = static_cast<uint8_t>(fill + i);
  return r;
}

// Type 3 checks that a type other than 1 and 2 is fetched as bytes. 28 bytes split into 16 and 12,
// which are 8 and 6 words or 4 and 3 double words.
TEST_F(WindowTest, FetchesInChunksOfSixteenWithTheRequestedUnit) {
  struct {
    uint16_t dtype;
    uint8_t code;
    uint16_t counts[2];
  } cases[] = {{0, 2, {16, 12}}, {3, 2, {16, 12}}, {1, 3, {8, 6}}, {2, 4, {4, 3}}};
  for (const auto& c : cases) {
    sim_seam sim;
    scr_field_type* f = &fld_window[5];  // WINDOW 6, 28 bytes
    auto* w = reinterpret_cast<scr_window_type*>(f->data);
    ASSERT_EQ(w->count, 28);
    w->addr = 0x12340FF8;
    w->dtype = c.dtype;
    // Set beforehand, so that finding it clear below proves the fetch cleared it.
    scr_set_flag(f, kFlUnknown);
    EXPECT_EQ(f->action(kScrOpPoll, f, 0), 1);
    const std::vector<bytes> sent_packets = sim.requests();
    ASSERT_EQ(sent_packets.size(), 2u) << c.dtype;
    for (int i = 0; i < 2; ++i) {
      const bytes& q = sent_packets[static_cast<size_t>(i)];
      ASSERT_EQ(q.size(), 7u);
      EXPECT_EQ(q[0], c.code);
      EXPECT_EQ(q[1] | q[2] << 8, 0x0FF8 + 16 * i);  // the offset moves, the segment stays
      EXPECT_EQ(q[3] | q[4] << 8, 0x1234);
      EXPECT_EQ(q[5] | q[6] << 8, c.counts[i]);
    }
    EXPECT_FALSE(scr_is_flag(f, kFlUnknown));
    for (uint32_t i = 0; i < 28; ++i) EXPECT_EQ(w->buf[i], sim_mem(0x12340 + 0x0FF8 + i)) << i;
  }
}

// Runs one fetch against a good answer and several faulty ones, and repeats some of them asleep.
// Awake, a failure raises the "?" flag; asleep, the flag stays clear and the mark beside the label
// tells the outcome by its attribute.
TEST_F(WindowTest, BadChunksShowQuestionMarksExceptOnTheSleepingPortable) {
  enum answer_kind { good, other_address, short_answer, rejected, none };
  struct {
    answer_kind kind;
    bool asleep;
    bool unknown_after;  // the flag was clear before
    int mark_attr;       // of the sleep mark at the label's column + 9; 0: none drawn
  } cases[] = {
      {good, false, false, 0},
      {other_address, false, true, 0},
      {short_answer, false, true, 0},
      {rejected, false, true, 0},
      {none, false, true, 0},
      {good, true, false, 0x02},
      {other_address, true, false, 0x04},
      {none, true, false, 0x04},
  };
  for (const auto& c : cases) {
    scr_clear();
    poll_test::handset hs;
    set_kv_model(c.asleep ? 1 : 0);
    sleep_status = c.asleep ? 1 : 0;
    scr_field_type* f = &fld_window[6];  // WINDOW 7, 16 bytes at 0040:0000
    scr_clr_flag(f, kFlUnknown);
    const bytes req = {2, 0x00, 0x00, 0x40, 0x00, 16, 0};
    bytes rsp = fetch_answer(req, 16, 0x30);
    // Offset 0x0010 instead of 0x0000 in the echo: a complete answer, but for another place.
    if (c.kind == other_address) rsp[1] = 0x10;
    // One data byte short of the 16 asked for.
    if (c.kind == short_answer) rsp.resize(7 + 15);
    if (c.kind == rejected) rsp = {0x16, 2, 0, 0, 0x40, 0, 16, 0};
    if (c.kind != none) hs.answer(2, rsp);
    f->action(kScrOpPoll, f, 0);
    ASSERT_EQ(hs.requests.size(), 1u);
    EXPECT_EQ(sent(hs)[0], req);
    EXPECT_EQ(scr_is_flag(f, kFlUnknown), c.unknown_after) << c.kind << " asleep " << c.asleep;
    const scr_cell& mark = scr_at(f->lcol + 9, f->lrow);
    if (c.mark_attr != 0) {
      EXPECT_EQ(mark.ch, 0x0F) << c.kind;
      EXPECT_EQ(mark.attr, c.mark_attr) << c.kind;
    } else {
      EXPECT_NE(mark.ch, 0x0F) << c.kind;
    }
    // A failed fetch leaves the shown bytes alone.
    if (c.kind == good) {
      EXPECT_EQ(reinterpret_cast<scr_window_type*>(f->data)->buf[15], 0x3F);
    }
  }
}

// Each size is poked twice, first with no answer and then with one, so that both the kept and the
// changed grid are seen from the same start.
TEST_F(WindowTest, PokesEveryCellSizeAndKeepsTheGridOnFailure) {
  struct {
    uint8_t size;
    uint8_t code;
    size_t len;
  } cases[] = {{1, 5, 10}, {2, 6, 10}, {4, 7, 14}};
  for (const auto& c : cases) {
    poll_test::handset hs;
    scr_field_type* f = &fld_window[1];
    auto* w = reinterpret_cast<scr_window_type*>(f->data);
    // 0xFFFE + 4 wraps to 0x0002 and leaves the segment at 0x2000.
    w->addr = 0x2000FFFE;
    std::memset(w->buf, 0, 16);
    cell(f, 4, c.size, 0xA1B2C3D4);  // no answer: the buffer stays
    EXPECT_EQ(w->buf[4], 0);
    hs.answer(c.code, bytes(c.len, 0));
    // What matters for the counts below is the second poke alone, so the request of the unanswered
    // one is forgotten.
    hs.requests.clear();
    cell(f, 4, c.size, 0xA1B2C3D4);
    ASSERT_EQ(hs.requests.size(), 1u);
    const bytes q = sent(hs)[0];
    ASSERT_EQ(q.size(), c.len);
    EXPECT_EQ(q[0], c.code);
    EXPECT_EQ(q[1] | q[2] << 8, 0x0002);  // offset + cell index, in 16 bits
    EXPECT_EQ(q[3] | q[4] << 8, 0x2000);
    EXPECT_EQ(q[5], 1);
    for (int k = 0; k < c.size; ++k)
      EXPECT_EQ(q[6 + k], static_cast<uint8_t>(0xA1B2C3D4 >> (8 * k)));
    // Bytes after the cell stay 0: size 2 leaves D4 C3 00 00.
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(w->buf[4 + k], k < c.size ? static_cast<uint8_t>(0xA1B2C3D4 >> (8 * k)) : 0);
    }
  }
}

// Checks that pokes and fetches meet in the same simulated memory. Each buffer or value is cleared
// between writing and reading back, because a successful poke already fills the grid and would
// hide a fetch that brought nothing.
TEST_F(WindowTest, OneHandsetStateBehindPokesFetchesAndPorts) {
  sim_seam sim;
  // Memory: a poked word is there on the next fetch.
  scr_field_type* f = &fld_window[6];
  auto* w = reinterpret_cast<scr_window_type*>(f->data);
  cell(f, 8, 2, 0xBEEF);
  std::memset(w->buf, 0, 16);
  f->action(kScrOpPoll, f, 0);
  EXPECT_EQ(w->buf[8], 0xEF);
  EXPECT_EQ(w->buf[9], 0xBE);
  EXPECT_EQ(w->buf[10], sim_mem(0x400 + 10));
  // Vocoder memory.
  scr_field_type* v = &fld_voc_window;
  auto* vw = reinterpret_cast<scr_window_type*>(v->data);
  v->action(kScrOpChanged, v, 0x00000100);
  cell(v, 6, 2, 0x1357);
  std::memset(vw->buf, 0, 16);
  // Giving the same address again is a way to fetch at once; the window need not be switched on
  // for this.
  v->action(kScrOpChanged, v, 0x00000100);
  EXPECT_EQ(vw->buf[6] | vw->buf[7] << 8, 0x1357);
  // NV memory, once the service programming code is given.
  const uint8_t spc[] = {0x41, '0', '0', '0', '0', '0', '0'};
  std::vector<uint8_t> ignored;
  ASSERT_TRUE(sim.hs->answer(spc, sizeof spc, 1.0, ignored));
  scr_field_type* n = &fld_nv_window;
  auto* nw = reinterpret_cast<scr_window_type*>(n->data);
  n->action(kScrOpChanged, n, 0x0040);
  cell(n, 3, 4, 0x11223344);
  std::memset(nw->buf, 0, 32);
  n->action(kScrOpChanged, n, 0x0040);
  // Low byte first from index 3: 44 33 22 11, so index 6 holds the top byte 11.
  EXPECT_EQ(nw->buf[3], 0x44);
  EXPECT_EQ(nw->buf[6], 0x11);
  // A port written is read back.
  fld_port_addr[7].data = 0x0345;
  fld_port_val[7].data = 0xCAFE;
  key(&fld_port_val[7], 'W');
  fld_port_val[7].data = 0;
  key(&fld_port_val[7], 'R');
  EXPECT_EQ(fld_port_val[7].data, 0xCAFEu);
  EXPECT_FALSE(scr_is_flag(&fld_port_val[7], kFlUnknown));
}

// Byte index 6 is word 3, so the request names 0x04CC + 3 = 0x04CF, sent low byte first, as is the
// value.
TEST_F(WindowTest, VocoderCellSixSendsTheWordAddressPlusThree) {
  poll_test::handset hs;
  // The answer is all zero, code byte included: a vocoder poke needs a received answer but does
  // not look at its code.
  hs.answer(14, bytes(5, 0));
  scr_field_type* v = &fld_voc_window;
  auto* w = reinterpret_cast<scr_window_type*>(v->data);
  ASSERT_EQ(w->addr, 0x04CCu);
  cell(v, 6, 2, 0x0A0B);
  ASSERT_EQ(hs.requests.size(), 1u);
  EXPECT_EQ(sent(hs)[0], (bytes{14, 0xCF, 0x04, 0x0B, 0x0A}));
  EXPECT_EQ(w->buf[6], 0x0B);
  EXPECT_EQ(w->buf[7], 0x0A);
}

// Three pokes are accepted and one is refused. The refused one sends the same data as its accepted
// twin, but the grid must keep its old bytes, since an NV poke checks the code of the answer.
TEST_F(WindowTest, NvPokesFillEveryByteOfTheCellLowByteFirst) {
  struct {
    uint8_t size;
    bool answered;
    bytes data;  // request bytes 4-7
  } cases[] = {
      {1, true, {0x44, 0, 0, 0}},
      {2, true, {0x44, 0x33, 0, 0}},
      {4, true, {0x44, 0x33, 0x22, 0x11}},
      {4, false, {0x44, 0x33, 0x22, 0x11}},
  };
  for (const auto& c : cases) {
    poll_test::handset hs;
    bytes rsp(36, 0);
    rsp[0] = c.answered ? 18 : 0x42;  // 0x42: refused without the service programming code
    hs.answer(18, rsp);
    scr_field_type* n = &fld_nv_window;
    auto* w = reinterpret_cast<scr_window_type*>(n->data);
    w->addr = 0x0100;
    // 0xEE occurs nowhere in the poked value, so a byte left alone can be told from one written.
    std::memset(w->buf, 0xEE, 8);
    cell(n, 2, c.size, 0x11223344);
    ASSERT_EQ(hs.requests.size(), 1u);
    const bytes q = sent(hs)[0];
    ASSERT_EQ(q.size(), 36u);
    EXPECT_EQ(q[0], 18);
    EXPECT_EQ(q[1] | q[2] << 8, 0x0102);
    EXPECT_EQ(q[3], c.size);
    EXPECT_EQ(bytes(q.begin() + 4, q.begin() + 8), c.data);
    for (int k = 0; k < 4; ++k) {
      const uint8_t want = c.answered && k < c.size ? c.data[static_cast<size_t>(k)] : 0xEE;
      EXPECT_EQ(w->buf[2 + k], want) << "size " << int(c.size) << " byte " << k;
    }
  }
}

TEST_F(WindowTest, NvWindowFetchesThirtyTwoBytes) {
  poll_test::handset hs;
  bytes rsp(36, 0);
  rsp[0] = 17;
  for (int i = 0; i < 32; ++i) rsp[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(0x80 + i);
  hs.answer(17, rsp);
  scr_field_type* n = &fld_nv_window;
  auto* w = reinterpret_cast<scr_window_type*>(n->data);
  EXPECT_EQ(n->action(kScrOpPoll, n, 0), 0);  // off: nothing
  EXPECT_TRUE(hs.requests.empty());
  n->action(kScrOpChanged, n, 0x12340020);  // a new address fetches at once, offset only
  ASSERT_EQ(hs.requests.size(), 1u);
  EXPECT_EQ(sent(hs)[0], (bytes{17, 0x20, 0x00, 32}));
  EXPECT_EQ(w->addr, 0x0020u);
  EXPECT_EQ(w->buf[31], 0x80 + 31);
  // 20 bytes hold 4 of header and 16 of data, half of what the window needs.
  rsp.resize(20);  // short: "?"
  hs.answer(17, rsp);
  key(n, 'O');
  EXPECT_EQ(n->action(kScrOpPoll, n, 0), 1);
  EXPECT_TRUE(scr_is_flag(n, kFlUnknown));
}

// Each address is reduced to its linear place modulo 64 KiB: FFFF:0010 is 0x100000 and so 0,
// F000:FFFC is 0xFFFFC and so 0xFFFC. The last two starts make the grid run over the area's end.
TEST_F(WindowTest, PcWindowStaysInsideItsOwnArea) {
  scr_field_type* p = &fld_pc_window;
  auto* w = reinterpret_cast<scr_window_type*>(p->data);
  struct {
    uint32_t addr;
    uint32_t linear;
  } cases[] = {{0x00000000, 0},
               {0x12345678, 0x79B8},
               {0xFFFF0010, 0},
               {0x0000FFF8, 0xFFF8},
               {0xF000FFFC, 0xFFFC}};
  for (const auto& c : cases) {
    p->action(kScrOpChanged, p, c.addr);
    EXPECT_EQ(w->addr, c.addr);
    // Writing every cell, a word across the area's end among them.
    for (uint8_t i = 0; i < 16; i += 2) cell(p, i, 2, 0x5A00u + i);
    // Words are stored low byte first, so even places hold i and odd ones 0x5A. The area and the
    // grid are both read, because near the end the grid shows the mirrored tail while pc_area_byte
    // wraps to the start.
    for (uint32_t i = 0; i < 16; ++i) {
      const uint8_t want = static_cast<uint8_t>(i % 2 == 0 ? i : 0x5A);
      EXPECT_EQ(pc_area_byte(c.linear + i), want) << std::hex << c.addr << " +" << i;
      EXPECT_EQ(w->buf[i], want) << "the grid shows the area at " << std::hex << c.addr;
    }
  }
  // A cell past the window's count is not written.
  p->action(kScrOpChanged, p, 0x0000FFF0);
  // 15 + 4 is past the count of 16, so no byte of it is written, not even the first, which would
  // land at 0xFFFF.
  cell(p, 15, 4, 0xFFFFFFFF);
  EXPECT_NE(pc_area_byte(0xFFFF), 0xFF);
}

TEST_F(WindowTest, OTogglesAWindowWithItsLabelAndCells) {
  scr_field_type* f = &fld_window[3];
  auto* w = reinterpret_cast<scr_window_type*>(f->data);
  ASSERT_TRUE(window_on(f));
  key(f, 'O');
  EXPECT_FALSE(window_on(f));
  EXPECT_EQ(w->attr, 8);
  EXPECT_EQ(f->lattr & 0x08, 0);
  EXPECT_EQ(cells(f->lcol, f->lrow, 8), "WINDOW 4");
  EXPECT_EQ(scr_at(f->lcol, f->lrow).attr, f->lattr);
  poll_test::handset hs;
  EXPECT_EQ(f->action(kScrOpPoll, f, 0), 0);
  EXPECT_TRUE(hs.requests.empty());
  key(f, 'O');
  EXPECT_TRUE(window_on(f));
  EXPECT_EQ(w->attr, 7);
  EXPECT_EQ(scr_at(f->lcol, f->lrow).attr, 0x0F);
}

// One follower is switched off before the zoom and, where there are two, the other is left on, so
// leaving the zoom must bring back each state and not simply switch everything on.
TEST_F(WindowTest, ZoomHidesTheFollowersAndBringsBackTheirEarlierState) {
  struct {
    scr_field_type* zoomed;
    std::vector<scr_field_type*> followers;
    uint8_t small;
  } cases[] = {
      {&fld_window[1], {&fld_window[2], &fld_window[3]}, 16},
      {&fld_window[4], {&fld_window[5]}, 32},
  };
  for (const auto& c : cases) {
    auto* w = reinterpret_cast<scr_window_type*>(c.zoomed->data);
    ASSERT_EQ(w->count, c.small);
    key(c.followers[0], 'O');  // the first follower off, any second one on
    key(c.zoomed, kKeyCtrlZ);
    EXPECT_EQ(w->count, 64);
    for (scr_field_type* g : c.followers) {
      EXPECT_EQ(g->scrn, kScrParked);
      EXPECT_FALSE(window_on(g));
    }
    key(c.zoomed, kKeyCtrlZ);
    EXPECT_EQ(w->count, c.small);
    for (size_t i = 0; i < c.followers.size(); ++i) {
      scr_field_type* g = c.followers[i];
      EXPECT_EQ(g->scrn, kScrMain);
      EXPECT_EQ(window_on(g), i != 0);
      EXPECT_EQ(scr_at(g->lcol, g->lrow).attr, i != 0 ? 0x0F : 0x07);
    }
    EXPECT_EQ(cells(c.followers[0]->lcol, c.followers[0]->lrow, 7), "WINDOW ");
  }
  // WINDOW 1 starts zoomed: out, its sub-windows come on; a window of no group ignores Ctrl-Z.
  key(&fld_window[0], kKeyCtrlZ);
  EXPECT_EQ(win_main[0].count, 16);
  EXPECT_EQ(fld_subwindow[0].scrn, kScrMain);
  EXPECT_TRUE(window_on(&fld_subwindow[1]));
  key(&fld_window[6], kKeyCtrlZ);
  EXPECT_EQ(win_main[6].count, 16);
}

// The steps run on one pair and each starts from the state the last one left. The first read
// brings 0x5C, which is why the writes send 0x5C and not the 0x42 set at the start; the second
// Ctrl-R stops the repetition without a request.
TEST_F(WindowTest, PortPairKeysAndMarkers) {
  poll_test::handset hs;
  hs.answer(10, {10, 0x78, 0x03, 0x5C});
  hs.answer(8, {8, 0x78, 0x03, 0x42});
  fld_port_addr[2].data = 0x0378;
  fld_port_val[2].data = 0x42;
  struct {
    uint16_t key;
    const char* marker;
    uint8_t read, write;
    bytes request;  // the last one sent; empty: none
  } steps[] = {
      {kKeyCtrlR, "^R", 1, 0, {10, 0x78, 0x03}}, {kKeyCtrlR, "  ", 0, 0, {}},
      {'W', " W", 0, 0, {8, 0x78, 0x03, 0x5C}},  {kKeyCtrlW, "^W", 0, 1, {8, 0x78, 0x03, 0x5C}},
      {'R', " R", 0, 0, {10, 0x78, 0x03}},
  };
  for (const auto& s : steps) {
    hs.requests.clear();
    key(&fld_port_val[2], s.key);
    EXPECT_EQ(cells(58, 10, 2), s.marker) << s.key;
    EXPECT_EQ(doread_g[2], s.read) << s.key;
    EXPECT_EQ(dowrite_g[2], s.write) << s.key;
    if (s.request.empty()) {
      EXPECT_TRUE(hs.requests.empty()) << s.key;
    } else {
      ASSERT_EQ(hs.requests.size(), 1u) << s.key;
      EXPECT_EQ(sent(hs)[0], s.request) << s.key;
    }
  }
  EXPECT_EQ(fld_port_val[2].data, 0x5Cu);
  // A new value erases the marker; a failed read shows "?".
  fld_port_val[2].action(kScrOpChanged, &fld_port_val[2], 0x1FF);
  // A byte pair keeps 8 bits: 0x1FF becomes 0xFF.
  EXPECT_EQ(fld_port_val[2].data, 0xFFu);
  EXPECT_EQ(cells(58, 10, 2), "  ");
  hs.silence(10);
  // The key is given on the address field, yet the "?" belongs to the value field.
  key(&fld_port_addr[2], 'R');
  EXPECT_TRUE(scr_is_flag(&fld_port_val[2], kFlUnknown));
  // The 16-bit pairs.
  hs.answer(11, {11, 0, 0, 0x34, 0x12});
  key(&fld_port_addr[6], 'R');
  EXPECT_EQ(fld_port_val[6].data, 0x1234u);
}

// The windows and pairs make 27 slots: WINDOW 3 is slot 4, the NV window slot 10, and writing pair
// 4 is 11 + 8 + 4 = 23. Each step serves the next of these that is on and then the order wraps,
// giving codes 2, 17, 8 and again from 2.
TEST_F(WindowTest, RotationServesOneWindowOrPairAPass) {
  poll_test::handset hs;
  all_windows_off();
  for (int i = 0; i < 3; ++i) main_scrn_step();
  EXPECT_TRUE(hs.requests.empty()) << "nothing on: no request";
  hs.answer(2, fetch_answer({2, 0, 0, 0x40, 0, 16, 0}, 16, 0));
  hs.answer(17, bytes(36, 0));
  hs.answer(8, bytes(4, 0));
  window_switch(&fld_window[2], true);  // WINDOW 3
  window_switch(&fld_nv_window, true);
  dowrite_g[4] = 1;
  const uint8_t expected[] = {2, 17, 8, 2, 17, 8};
  for (uint8_t code : expected) {
    hs.requests.clear();
    main_scrn_step();
    ASSERT_EQ(hs.requests.size(), 1u);
    EXPECT_EQ(sent(hs)[0][0], code);
  }
  EXPECT_EQ(cells(58, 12, 2), "^W");
  // A window parked on screen 99, or on a screen not shown, is not fetched.
  all_windows_off();
  window_switch(&fld_nv_window, false);
  dowrite_g[4] = 0;
  // Switched on but still parked, because WINDOW 1 starts zoomed; memory_fetch returns 0 before
  // sending.
  window_switch(&fld_subwindow[0], true);
  hs.requests.clear();
  main_scrn_step();
  EXPECT_TRUE(hs.requests.empty());
}

// The text field is 12 characters wide: a shorter name is filled with blanks and a longer one cut
// to 12. A field of another type takes the pointer itself.
TEST_F(WindowTest, GenericTextKeepsTheFieldsWidth) {
  char text[] = "mobile.log  ";
  scr_field_type f{};
  f.type = kFtText;
  f.data = scr_ptr(text);
  char typed[] = "a.log";
  generic_func(kScrOpChanged, &f, scr_ptr(typed));
  EXPECT_STREQ(text, "a.log       ");
  char longer[] = "a-much-longer-name.log";
  generic_func(kScrOpChanged, &f, scr_ptr(longer));
  EXPECT_STREQ(text, "a-much-longe");
  f.type = kFtStr;
  generic_func(kScrOpChanged, &f, scr_ptr(typed));
  EXPECT_EQ(f.data, scr_ptr(typed));
}

// The vocoder window on the executive's clock: a loop that steps the
// rotation every tick.
TCB_TYP loop_task;
// Serves the loop's own wait; voc_timer, which spaces the fetches, is a different timer and is
// defined by voc_poll for this task.
TIM_TYP loop_timer;
void loop_body(uint32_t) {
  // Defined inside the task, as vek_self must name the loop's task and not the test.
  vek_def_timer(&loop_timer, vek_self(), 0x0001);
  for (;;) {
    main_scrn_step();
    vek_timed_wait(0x0001, &loop_timer, 1);
  }
}

// The loop steps the rotation at each tick, but a fetch restarts the 7-tick timer, so requests
// come at 0, 7, 14, 21 and 28; the steps between find the timer running and send nothing.
TEST_F(WindowTest, VocoderIsSwitchedOnByOAndPolledOncePerSevenTicks) {
  poll_test::handset hs;
  bytes rsp(19, 0);
  rsp[0] = 13;
  rsp[3] = 0x21;
  hs.answer(13, rsp);
  all_windows_off();
  scr_field_type* v = &fld_voc_window;
  auto* w = reinterpret_cast<scr_window_type*>(v->data);
  ASSERT_FALSE(window_on(v));
  key(v, 'O');
  EXPECT_TRUE(window_on(v));
  EXPECT_EQ(w->attr, 7);
  EXPECT_EQ(scr_at(v->lcol, v->lrow).attr, 0x0F);
  EXPECT_EQ(cells(v->lcol, v->lrow, 7), "VOCODER");
  vek_test_start(&loop_task, 100, loop_body, 0);
  std::vector<int> at;  // the ticks at which the vocoder was fetched
  for (int t = 0; t <= 30; ++t) {
    if (t > 0) vek_test_ticks(1);
    // Requests that arrived since the last look are noted under tick t; t = 0 is looked at before
    // any tick is given.
    for (size_t i = at.size(); i < hs.requests.size(); ++i) at.push_back(t);
  }
  EXPECT_EQ(at, (std::vector<int>{0, 7, 14, 21, 28}));
  EXPECT_EQ(sent(hs)[0], (bytes{13, 0xCC, 0x04}));
  EXPECT_EQ(w->buf[0], 0x21);
}

}  // namespace
