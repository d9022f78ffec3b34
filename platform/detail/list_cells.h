// The list control's rows and cells, shared by every platform's list (platform/ui/list_cells.cpp):
// code page 932 bytes in an arena that never moves what it holds, or a row count and the
// program's cell source. The platforms keep what their views were told beside it.
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/detail/list_columns.h"
#include "platform/ui/listctrl.h"

namespace platform::detail {

// Cell bytes in chunks of 4 MiB that never move: growing copies nothing stored and never
// holds an old and a new copy of the texts at once. A text longer than a chunk gets a chunk
// of its own. A text's place is one 32-bit value: the chunk (high bits) and the offset in it.
class TextArena {
public:
    static constexpr unsigned kOffsetBits = 22;
    static constexpr std::size_t kChunk = std::size_t{1} << kOffsetBits;
    static constexpr std::size_t kMaxChunks = std::size_t{1} << (32 - kOffsetBits);

    // The place of a copy of `text` (not empty); throws std::bad_alloc when full.
    std::uint32_t Append(std::string_view text);
    char* At(std::uint32_t place) {
        return m_chunks[place >> kOffsetBits].get() + (place & (kChunk - 1));
    }
    const char* At(std::uint32_t place) const {
        return m_chunks[place >> kOffsetBits].get() + (place & (kChunk - 1));
    }
    bool Full() const { return m_chunks.size() == kMaxChunks; }
    std::size_t bytes() const { return m_bytes; }  // appended so far
    std::size_t held() const { return m_held; }    // taken from the system
    void Clear() { *this = TextArena(); }

private:
    std::vector<std::unique_ptr<char[]>> m_chunks;
    std::size_t m_last = 0;  // size of the last chunk
    std::size_t m_used = 0;  // bytes used in it
    std::size_t m_bytes = 0;
    std::size_t m_held = 0;
};

// Cell texts live one after another in a byte arena that never moves what it holds; a
// row holds where its cells are. A cell never set reads as empty.
//
// A rebuild (delete all rows, then insert them again in order, each followed by its
// cells) reuses what the list held: rows [0, live) are the list, the rows after them are
// the previous list's, kept until the next commit. A row inserted at the end takes the
// slot of the previous list's row there, and each of its texts that equals the text that
// slot held keeps its bytes; a different one is written over them when it fits. A rebuild
// that changes nothing so writes nothing, and the view is not reset.
struct ListCells {
    struct CellRef {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };
    static constexpr std::size_t kInlineCells = 3;
    struct Row {
        std::array<CellRef, kInlineCells> cells{};
        std::uint32_t count = 0;  // cells set or created
        std::uint32_t extra = 0;  // 1 + index into `extras` of the cells beyond, 0 for none
    };

    std::vector<ListColumn> columns;
    std::deque<Row> rows;  // grows without moving (or twice holding) the rows it has
    std::vector<std::vector<CellRef>> extras;
    TextArena arena;
    std::size_t garbage = 0;  // bytes of the arena no cell refers to any more
    std::size_t live = 0;     // rows of the list; the rest are the previous list's

    // The row last inserted into a previous row's slot, and that row's cells, which its new
    // cells may take over (each once).
    static constexpr std::size_t kNone = SIZE_MAX;
    std::size_t recycledRow = kNone;
    std::array<CellRef, kInlineCells> recycled{};
    std::uint32_t recycledCount = 0;

    bool rebuilding = false;      // rows deleted since the last commit
    bool contentChanged = false;  // a text differs from what the view was last told

    // Cells kept by the program instead (SetCellSource): the rows and the arena stay empty.
    CListCtrl::CellSource source;
    std::size_t sourceRows = 0;
    static constexpr std::size_t kSourceCell = 1024;  // the buffer a source fills
    mutable std::unique_ptr<char[]> sourceCell;

    std::size_t RowCount() const { return source ? sourceRows : live; }
    std::size_t CellCount(std::size_t row) const { return rows[row].count; }

    CellRef Ref(std::size_t row, std::size_t column) const {
        const Row& r = rows[row];
        if (column >= r.count)
            return {};
        if (column < kInlineCells)
            return r.cells[column];
        return extras[r.extra - 1][column - kInlineCells];
    }
    // The text of a cell of the list (row < RowCount()), valid until the next call.
    std::string_view Cell(std::size_t row, std::size_t column) const {
        if (source)
            return SourceCell(row, column);
        const CellRef ref = Ref(row, column);
        return ref.length ? std::string_view(arena.At(ref.offset), ref.length) : std::string_view();
    }

    // The source's text of a cell, valid until the next call; empty outside the list or when
    // the source fails (a cell being drawn has nowhere to report to).
    std::string_view SourceCell(std::size_t row, std::size_t column) const;

    CellRef& Slot(std::size_t row, std::size_t column);
    CellRef Append(std::string_view text);
    // The recycled cells no new cell took become garbage (and those cells now read empty).
    void FinishRecycled();
    // The cell `column` of the recycled row gets `text`: its old bytes when equal, else the
    // old place when the text fits there.
    CellRef Reuse(std::size_t column, std::string_view text);
    // The previous list's rows after the list go.
    void DropStale();
    void SetCell(std::size_t row, std::size_t column, std::string_view text);
    // True when the row took a previous row's slot (no change to the list's structure).
    bool InsertRow(std::size_t at, std::string_view first);
    // Inserts an empty cell at `at` in every row that reaches it (cells follow columns).
    void InsertEmptyColumn(std::size_t at);
    // All rows go; their storage stays for the rebuild that usually follows.
    void ClearRows();
    // Drops the bytes no cell refers to, and storage far beyond what the list holds.
    void Compact();
};

}  // namespace platform::detail
