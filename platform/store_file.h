// The file in the current directory that backs the log store.
#pragma once

inline constexpr const char* kStoreFileName = "kv.log.store";

// True when the store's file can be created (or opened) for writing here. A
// file that this probe created is removed again; one left behind by an
// earlier run is kept for recovery.
bool store_file_probe();
