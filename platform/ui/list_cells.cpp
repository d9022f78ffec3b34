// The list control's rows and cells (platform/detail/list_cells.h).
#include "platform/detail/list_cells.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace platform::detail {

// Places the text in the last chunk and returns its chunk index above kOffsetBits with its byte
// position below. A text never spans two chunks, so a tail too short for it stays unused.
std::uint32_t TextArena::Append(std::string_view text) {
    if (m_chunks.empty() || m_last - m_used < text.size()) {
        if (m_chunks.size() == kMaxChunks)
            throw std::bad_alloc();
        // A text longer than kChunk gets a chunk of exactly its own size.
        m_last = std::max(kChunk, text.size());
        m_chunks.push_back(std::make_unique_for_overwrite<char[]>(m_last));
        m_held += m_last;
        m_used = 0;
    }
    const std::size_t at = m_used;
    std::memcpy(m_chunks.back().get() + at, text.data(), text.size());
    m_used += text.size();
    m_bytes += text.size();
    return static_cast<std::uint32_t>(((m_chunks.size() - 1) << kOffsetBits) | at);
}

// Every call fills the same buffer, so the returned view holds only until the next one. A source
// that throws gives an empty cell.
std::string_view ListCells::SourceCell(std::size_t row, std::size_t column) const {
    if (row >= sourceRows || column >= columns.size() || row > INT_MAX)
        return {};
    if (!sourceCell)
        sourceCell = std::make_unique<char[]>(kSourceCell);
    char* buffer = sourceCell.get();
    buffer[0] = '\0';
    LVITEM item;
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(row);
    item.iSubItem = static_cast<int>(column);
    item.pszText = buffer;
    item.cchTextMax = static_cast<int>(kSourceCell);
    try {
        source(item);
    } catch (...) {
        return {};
    }
    // Ends the text even when the source filled the whole buffer, so strlen stays inside it.
    buffer[kSourceCell - 1] = '\0';
    return std::string_view(buffer, std::strlen(buffer));
}

// Grows the row up to the column if needed. Growing can move the extra cells, so don't keep the
// reference across another growing call.
ListCells::CellRef& ListCells::Slot(std::size_t row, std::size_t column) {
    Row& r = rows[row];
    if (column >= r.count) {
        if (column >= kInlineCells) {
            // The index into extras is stored plus one, as 0 means the row has no extra cells.
            if (r.extra == 0) {
                extras.emplace_back();
                r.extra = static_cast<std::uint32_t>(extras.size());
            }
            auto& more = extras[r.extra - 1];
            if (more.size() < column + 1 - kInlineCells)
                more.resize(column + 1 - kInlineCells);
        }
        // Skipped cells must read as empty: with a count of 1 and column 3, inline cells 1 to 3
        // are cleared.
        for (std::size_t c = r.count; c <= column && c < kInlineCells; ++c)
            r.cells[c] = {};
        r.count = static_cast<std::uint32_t>(column + 1);
    }
    return column < kInlineCells ? r.cells[column] : extras[r.extra - 1][column - kInlineCells];
}

ListCells::CellRef ListCells::Append(std::string_view text) {
    if (text.empty())
        return {};
    if (text.size() > UINT32_MAX)
        throw std::bad_alloc();
    // Packing changes the offsets in the rows, so a CellRef copied out earlier is stale after
    // this.
    if (arena.Full() && garbage > 0)
        Compact();
    return {arena.Append(text), static_cast<std::uint32_t>(text.size())};
}

// Old texts of the recycled row that were not taken over become garbage. They also count as a
// content change, since those cells had text before the rebuild.
void ListCells::FinishRecycled() {
    if (recycledRow == kNone)
        return;
    for (std::uint32_t c = 0; c < recycledCount; ++c) {
        if (recycled[c].length > 0) {
            garbage += recycled[c].length;
            contentChanged = true;
        }
    }
    recycledRow = kNone;
    recycledCount = 0;
}

// Takes the old text out of the recycled cells, so FinishRecycled won't count it again. An equal
// text keeps its place and leaves contentChanged alone, which lets a rebuild with the same texts
// pass as unchanged.
ListCells::CellRef ListCells::Reuse(std::size_t column, std::string_view text) {
    CellRef old{};
    if (column < recycledCount) {
        old = recycled[column];
        recycled[column] = {};
    }
    if (old.length == text.size() &&
        (text.empty() || std::memcmp(arena.At(old.offset), text.data(), text.size()) == 0))
        return old;
    contentChanged = true;
    // A shorter text overwrites the old one in place: 2 bytes over 5 add 3 to garbage.
    if (!text.empty() && text.size() <= old.length) {
        std::memcpy(arena.At(old.offset), text.data(), text.size());
        garbage += old.length - text.size();
        return {old.offset, static_cast<std::uint32_t>(text.size())};
    }
    // Must be counted before Append, which may compact and set garbage to 0.
    garbage += old.length;
    return Append(text);
}

// Removes the rows past live that ClearRows left for reuse. With no live row everything is freed,
// otherwise their texts only become garbage.
void ListCells::DropStale() {
    FinishRecycled();
    if (live == rows.size())
        return;
    if (live == 0) {
        rows.clear();
        rows.shrink_to_fit();
        extras.clear();
        arena.Clear();
        garbage = 0;
        return;
    }
    for (std::size_t i = live; i < rows.size(); ++i) {
        for (std::size_t c = 0; c < rows[i].count; ++c)
            garbage += Ref(i, c).length;
    }
    rows.resize(live);
}

void ListCells::SetCell(std::size_t row, std::size_t column, std::string_view text) {
    if (row == recycledRow && column < kInlineCells) {
        const CellRef ref = Reuse(column, text);
        Slot(row, column) = ref;
        return;
    }
    // Append comes before Slot because compacting may move the rows and leave the slot reference
    // dangling.
    const CellRef fresh = Append(text);
    CellRef& slot = Slot(row, column);
    garbage += slot.length;
    slot = fresh;
    contentChanged = true;
}

// After ClearRows, a row added at the end takes over the stale row there and returns true. Any
// other insert drops the stale rows first, so that rows holds just the live ones.
bool ListCells::InsertRow(std::size_t at, std::string_view first) {
    FinishRecycled();
    if (at == live && live < rows.size() && rows[live].extra == 0) {
        Row& r = rows[live];
        recycledRow = live;
        recycled = r.cells;
        recycledCount = std::min<std::uint32_t>(r.count, kInlineCells);
        r.cells = {};
        r.count = 1;
        ++live;
        r.cells[0] = Reuse(0, first);
        return true;
    }
    DropStale();
    Row row;
    row.count = 1;
    row.cells[0] = Append(first);
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), row);
    ++live;
    return false;
}

void ListCells::InsertEmptyColumn(std::size_t at) {
    DropStale();
    // Rows with no cell at or after the new column need no change. With 3 cells and a column at 1,
    // cell 2 moves to 3, cell 1 to 2, and cell 1 is emptied.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::size_t count = rows[i].count;
        if (at >= count)
            continue;
        Slot(i, count);  // one more cell at the end
        for (std::size_t c = count; c > at; --c)
            Slot(i, c) = Slot(i, c - 1);
        Slot(i, at) = {};
    }
}

// Keeps the old rows and their texts past live, so that InsertRow can compare and reuse them.
void ListCells::ClearRows() {
    FinishRecycled();
    live = 0;
    rebuilding = true;
}

void ListCells::Compact() {
    FinishRecycled();  // their places are not kept by the packing
    if (garbage > 0) {
        TextArena packed;
        // Goes over stale rows too, as their texts may still be reused and their offsets must
        // match the new arena.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            for (std::size_t c = 0; c < rows[i].count; ++c) {
                CellRef& ref = Slot(i, c);
                if (ref.length)
                    ref.offset = packed.Append(std::string_view(arena.At(ref.offset), ref.length));
            }
        }
        arena = std::move(packed);
        garbage = 0;
    }
    rows.shrink_to_fit();
}

}  // namespace platform::detail
