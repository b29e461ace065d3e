// The command table, the keyword tables and the token codes of the command
// language. The tables are constant data; lookups are case-blind and the first
// matching row wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Token codes shared by the lexer and the grammar (grammar.y declares the same
// numbers). Single characters are their own codes; the line end is '\n'.
inline constexpr int kTokLineEnd = 10;
inline constexpr int kTokEndOfFile = 257;
inline constexpr int kTokNumber = 258;
inline constexpr int kTokAddress = 259;
inline constexpr int kTokString = 260;
inline constexpr int kTokPkType = 261;
inline constexpr int kTokNvItem = 262;
inline constexpr int kTokModeName = 263;
inline constexpr int kTokTestName = 264;
inline constexpr int kTokKeyName = 265;
inline constexpr int kTokSrvOpt = 266;
inline constexpr int kTokParmGroup = 267;
inline constexpr int kTokLockCmd = 268;
inline constexpr int kTokMuteName = 269;
inline constexpr int kTokFirstCmd = 270;
inline constexpr int kTokLastCmd = 327;

// One command: its name, token code, and the two lines HELP shows.
struct cmd_type {
  const char* name;
  uint16_t token;
  const char* usage;
  const char* help;
};

// One keyword: its name and the value the lexer gives with its token.
struct kw_type {
  const char* name;
  uint16_t value;
};

inline constexpr size_t kCmdCount = 58;
extern const cmd_type cmd_tab[kCmdCount];

// Memory and port types of PEEK, POKE, INP and OUTP.
enum pk_kind : uint16_t {
  kPkByte = 0,
  kPkWord,
  kPkDword,
  kPkNvByte,
  kPkNvWord,
  kPkNvDword,
  kPkVoc
};

extern const std::span<const kw_type> kw_pk;
extern const std::span<const kw_type> kw_mode;
extern const std::span<const kw_type> kw_test;
extern const std::span<const kw_type> kw_key;
extern const std::span<const kw_type> kw_hs_lock;
extern const std::span<const kw_type> kw_option;
extern const std::span<const kw_type> kw_mute_ini;
extern const std::span<const kw_type> kw_parm;
extern const std::span<const kw_type> kw_extport;

// Case-blind comparison of two zero-ended texts.
bool kw_equal(const char* a, const char* b);

// Index of the command named word, or -1.
int lookup_cmd(const char* word);
// Index of the command with that token code, or -1.
int lookup_cmd_tok(int token);
// Index of the first row of table named word, or -1.
int lookup_kwd(const char* word, std::span<const kw_type> table);

// The NV keyword table is the NV item catalogue itself (nv/nv_items.h): these
// read it in place. The name of row i, or nullptr past the end.
size_t kw_nv_count();
const char* kw_nv_name(size_t row);
uint16_t kw_nv_code(size_t row);
uint8_t kw_nv_nargs(size_t row);
// Row of the NV item named word, or -1.
int lookup_nv(const char* word);
