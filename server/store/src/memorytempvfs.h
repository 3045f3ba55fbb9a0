#pragma once
// The VFS bstore connections open their files with: named files go to the system's default VFS,
// SQLite's nameless temporary files (statement journals past their first 64 KiB, the temp schema,
// sorter spill) live in memory.
//
// Why: every statement that fires the ledger triggers inside a transaction keeps a statement
// journal. With temp_store=MEMORY SQLite keeps it in 1 KiB chunks, allocated and freed page by page
// for every statement (a third of a booking's cost); with temp_store=FILE it starts in one 64 KiB
// buffer and then spills to a real temporary file. This VFS keeps the cheap buffer and makes the
// spill a memory copy too.

namespace bstore {

class MemoryTempVfs {
public:
    // Registers the VFS with SQLite on first use (never as the default) and returns its name.
    static const char* name();
};

}  // namespace bstore
