// The cell name table: a short base-station name and a colour for each pilot
// PN offset, read once at start from "kv_cell.nam" in the current directory.
//
// The file holds one entry per line: a name (at most 4 characters; a longer
// word is cut to 4), the PN offset in decimal (0..511, or -1 for the catch-all
// entry) and a colour code, compared on its first three letters without regard
// to case ("BRO" 6, "GRA" 7, "BLU" 9, "GRE" 10, "CYA" 11, "RED" 12, "PIN" 13,
// "YEL" 14, "WHI" 15; anything else, or none, gives colour 0). Lines beginning
// with ";", empty lines and lines without a name and a valid PN are skipped. At
// most 513 entries are read. After them comes the catch-all entry "Othr", PN -1,
// colour 15, unless the last entry read already has PN -1.
#pragma once

#include <cstdint>

struct cell_name_type {
  char name[5];     // 4 characters, blank-padded, then NUL
  int16_t pn;       // PN offset 0..511; -1 for the catch-all entry
  uint16_t colour;  // palette index 0..15
};

inline constexpr int kCellMaxEntries = 513;

// The entries read, then the catch-all entry (one slot more than the entries).
extern cell_name_type pn[kCellMaxEntries + 1];
// Number of entries read. pn[pn_last] is the catch-all entry that was added,
// or an empty entry (name "", colour 0) when the file could not be opened or
// its last entry is its own catch-all.
extern uint16_t pn_last;

// Reads "kv_cell.nam" into pn; prints "Can't open the kv_cell.nam file..."
// when it cannot be opened.
void kv_cell_func();
// The same for the file at path.
void kv_cell_load(const char* path);

// The first of the pn_last entries with this PN, or nullptr.
const cell_name_type* kv_cell_find(int pn_offset);
// The catch-all entry: the file's last entry when its PN is -1, else pn[pn_last].
const cell_name_type& kv_cell_catch_all();
// The entry for this PN, or the catch-all entry when none has it.
const cell_name_type& kv_cell_lookup(int pn_offset);
