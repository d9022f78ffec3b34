// CListCtrl over a QTableView that imitates the report-view list control.
// Win32 uses the real list view control, which has the keys and painting itself.
#include "platform/ui/listctrl.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/detail/list_columns.h"
#include "platform/qt/qt_codec.h"
#include "platform/qt/ui/internal.h"

using platform::codec::ToQString;

namespace platform::ui {
class ListModel;
}

namespace {

// Cell bytes in chunks of 4 MiB that never move: growing copies nothing stored and never
// holds an old and a new copy of the texts at once. A text longer than a chunk gets a chunk
// of its own. A text's place is one 32-bit value: the chunk (high bits) and the offset in it.
class TextArena {
public:
    static constexpr unsigned kOffsetBits = 22;
    static constexpr std::size_t kChunk = std::size_t{1} << kOffsetBits;
    static constexpr std::size_t kMaxChunks = std::size_t{1} << (32 - kOffsetBits);

    // The place of a copy of `text` (not empty); throws std::bad_alloc when full.
    std::uint32_t Append(std::string_view text) {
        if (m_chunks.empty() || m_last - m_used < text.size()) {
            if (m_chunks.size() == kMaxChunks)
                throw std::bad_alloc();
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

}  // namespace

struct CListCtrl::Store {
    using Column = platform::detail::ListColumn;
    // Cell texts live one after another in a byte arena that never moves what it holds; a
    // row holds where its cells are. A cell never set reads as empty.
    //
    // A rebuild (delete all rows, then insert them again in order, each followed by its
    // cells) reuses what the list held: rows [0, live) are the list, the rows after them are
    // the previous list's, kept until the next commit. A row inserted at the end takes the
    // slot of the previous list's row there, and each of its texts that equals the text that
    // slot held keeps its bytes; a different one is written over them when it fits. A rebuild
    // that changes nothing so writes nothing, and the view is not reset.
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

    std::vector<Column> columns;
    std::deque<Row> rows;  // grows without moving (or twice holding) the rows it has
    std::vector<std::vector<CellRef>> extras;
    TextArena arena;
    std::size_t garbage = 0;  // bytes of the arena no cell refers to any more
    bool scheduled = false;   // in the pending list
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
    std::string_view Cell(std::size_t row, std::size_t column) const {
        if (source)
            return SourceCell(row, column);
        const CellRef ref = Ref(row, column);
        return ref.length ? std::string_view(arena.At(ref.offset), ref.length) : std::string_view();
    }

    // The source's text of a cell, valid until the next call; empty outside the list or when
    // the source fails (a cell being drawn has nowhere to report to).
    std::string_view SourceCell(std::size_t row, std::size_t column) const {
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
        buffer[kSourceCell - 1] = '\0';
        return std::string_view(buffer, std::strlen(buffer));
    }

    CellRef& Slot(std::size_t row, std::size_t column) {
        Row& r = rows[row];
        if (column >= r.count) {
            if (column >= kInlineCells) {
                if (r.extra == 0) {
                    extras.emplace_back();
                    r.extra = static_cast<std::uint32_t>(extras.size());
                }
                auto& more = extras[r.extra - 1];
                if (more.size() < column + 1 - kInlineCells)
                    more.resize(column + 1 - kInlineCells);
            }
            for (std::size_t c = r.count; c <= column && c < kInlineCells; ++c)
                r.cells[c] = {};
            r.count = static_cast<std::uint32_t>(column + 1);
        }
        return column < kInlineCells ? r.cells[column] : extras[r.extra - 1][column - kInlineCells];
    }

    CellRef Append(std::string_view text) {
        if (text.empty())
            return {};
        if (text.size() > UINT32_MAX)
            throw std::bad_alloc();
        if (arena.Full() && garbage > 0)
            Compact();
        return {arena.Append(text), static_cast<std::uint32_t>(text.size())};
    }

    // The recycled cells no new cell took become garbage (and those cells now read empty).
    void FinishRecycled() {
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

    // The cell `column` of the recycled row gets `text`: its old bytes when equal, else the
    // old place when the text fits there.
    CellRef Reuse(std::size_t column, std::string_view text) {
        CellRef old{};
        if (column < recycledCount) {
            old = recycled[column];
            recycled[column] = {};
        }
        if (old.length == text.size() &&
            (text.empty() || std::memcmp(arena.At(old.offset), text.data(), text.size()) == 0))
            return old;
        contentChanged = true;
        if (!text.empty() && text.size() <= old.length) {
            std::memcpy(arena.At(old.offset), text.data(), text.size());
            garbage += old.length - text.size();
            return {old.offset, static_cast<std::uint32_t>(text.size())};
        }
        garbage += old.length;
        return Append(text);
    }

    // The previous list's rows after the list go.
    void DropStale() {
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

    void SetCell(std::size_t row, std::size_t column, std::string_view text) {
        if (row == recycledRow && column < kInlineCells) {
            const CellRef ref = Reuse(column, text);
            Slot(row, column) = ref;
            return;
        }
        const CellRef fresh = Append(text);
        CellRef& slot = Slot(row, column);
        garbage += slot.length;
        slot = fresh;
        contentChanged = true;
    }

    // True when the row took a previous row's slot (no change to the list's structure).
    bool InsertRow(std::size_t at, std::string_view first) {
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

    // Inserts an empty cell at `at` in every row that reaches it (cells follow columns).
    void InsertEmptyColumn(std::size_t at) {
        DropStale();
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

    // All rows go; their storage stays for the rebuild that usually follows.
    void ClearRows() {
        FinishRecycled();
        live = 0;
        rebuilding = true;
    }

    // Drops the bytes no cell refers to, and storage far beyond what the list holds.
    void Compact() {
        FinishRecycled();  // their places are not kept by the packing
        if (garbage > 0) {
            TextArena packed;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                for (std::size_t c = 0; c < rows[i].count; ++c) {
                    CellRef& ref = Slot(i, c);
                    if (ref.length)
                        ref.offset =
                            packed.Append(std::string_view(arena.At(ref.offset), ref.length));
                }
            }
            arena = std::move(packed);
            garbage = 0;
        }
        rows.shrink_to_fit();
    }

    // What the view has been told: the row and column counts of the last reset.
    int committedRows = 0;
    int committedColumns = 0;
    bool structureChanged = false;  // rows or columns added/removed since the last reset
    bool columnsChanged = false;    // column widths to apply at the next reset

    platform::ui::ListModel* model = nullptr;  // while shown in a view
};

namespace platform::ui {
namespace {

using Store = CListCtrl::Store;

std::vector<Store*>& Pending() {
    static std::vector<Store*> pending;
    return pending;
}
bool g_flushPosted = false;

}  // namespace

// The model reads the store of the attached CListCtrl, or an empty one of its own. Row and
// column counts are those of the last reset; texts are decoded when the view asks.
class ListModel : public QAbstractTableModel {
public:
    explicit ListModel(QObject* parent) : QAbstractTableModel(parent), m_store(&m_empty) {}
    ~ListModel() override {
        if (m_store)
            m_store->model = nullptr;
    }

    Store* store() const { return m_store; }

    void SetStore(Store* store) {
        beginResetModel();
        if (m_store)
            m_store->model = nullptr;
        m_store = store ? store : &m_empty;
        m_store->model = this;
        m_store->committedRows = static_cast<int>(m_store->RowCount());
        m_store->committedColumns = static_cast<int>(m_store->columns.size());
        m_store->structureChanged = false;
        endResetModel();
    }

    void Commit() {
        beginResetModel();
        m_store->committedRows = static_cast<int>(m_store->RowCount());
        m_store->committedColumns = static_cast<int>(m_store->columns.size());
        m_store->structureChanged = false;
        endResetModel();
    }

    // After a rebuild of as many rows and columns as the view shows.
    void Rebuilt(bool textsChanged) {
        if (auto* view = qobject_cast<QAbstractItemView*>(parent()); view && view->selectionModel())
            view->selectionModel()->clear();
        if (textsChanged && m_store->committedRows > 0 && m_store->committedColumns > 0) {
            emit dataChanged(index(0, 0),
                             index(m_store->committedRows - 1, m_store->committedColumns - 1),
                             {Qt::DisplayRole});
        }
    }

    void CellChanged(int row, int column) {
        if (row < m_store->committedRows && column < m_store->committedColumns) {
            const QModelIndex i = index(row, column);
            emit dataChanged(i, i, {Qt::DisplayRole});
        }
    }

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : m_store->committedRows;
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : m_store->committedColumns;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid())
            return {};
        const auto row = static_cast<std::size_t>(index.row());
        const auto column = static_cast<std::size_t>(index.column());
        if (role == Qt::DisplayRole) {
            // Bounds against the store itself: it may have moved on since the last reset.
            if (row >= m_store->RowCount())
                return {};
            return ToQString(m_store->Cell(row, column));
        }
        if (role == Qt::TextAlignmentRole && column < m_store->columns.size())
            return QVariant::fromValue(Alignment(m_store->columns[column].fmt));
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0)
            return {};
        const auto column = static_cast<std::size_t>(section);
        if (column >= m_store->columns.size())
            return {};
        if (role == Qt::DisplayRole)
            return ToQString(m_store->columns[column].header);
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Alignment(m_store->columns[column].fmt));
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

private:
    static Qt::Alignment Alignment(int fmt) {
        switch (fmt & 0x3) {
            case LVCFMT_RIGHT:
                return Qt::AlignRight | Qt::AlignVCenter;
            case LVCFMT_CENTER:
                return Qt::AlignHCenter | Qt::AlignVCenter;
            default:
                return Qt::AlignLeft | Qt::AlignVCenter;
        }
    }

    Store m_empty;
    Store* m_store;
};

namespace {

// The selection marks the first column only, and shows only while the list has the focus.
class ListDelegate : public QStyledItemDelegate {
public:
    ListDelegate(QAbstractItemView* view) : QStyledItemDelegate(view), m_view(view) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const bool focused = m_view->hasFocus();
        if (index.column() != 0 || !focused)
            option->state &= ~QStyle::State_Selected;
        option->state &= ~QStyle::State_HasFocus;
        if (focused && index.column() == 0 && m_view->currentIndex().row() == index.row())
            option->state |= QStyle::State_HasFocus;
    }

private:
    QAbstractItemView* m_view;
};

// The view's own row panel would mark the whole row; only the first cell is marked.
class ListStyle : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_PanelItemViewRow) {
            if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option)) {
                QStyleOptionViewItem plain(*item);
                plain.state &= ~State_Selected;
                QProxyStyle::drawPrimitive(element, &plain, painter, widget);
                return;
            }
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

class ListView : public QTableView {
public:
    ListView(QWidget* parent, DWORD style) : QTableView(parent) {
        auto* listStyle = new ListStyle;
        listStyle->setParent(this);
        setStyle(listStyle);
        m_model = new ListModel(this);
        setModel(m_model);
        setItemDelegate(new ListDelegate(this));
        setShowGrid(false);
        setWordWrap(false);
        setTabKeyNavigation(false);
        setCornerButtonEnabled(false);
        setSortingEnabled(false);
        setDragEnabled(false);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                 : QAbstractItemView::ExtendedSelection);
        setFrameShape((style & WS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
        setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        // Opaque, so a rebuild repaints the list alone and never the dialog beneath it.
        setAutoFillBackground(true);
        verticalHeader()->hide();
        verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        verticalHeader()->setMinimumSectionSize(1);
        verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
        QHeaderView* header = horizontalHeader();
        header->setSectionsClickable(false);
        header->setSectionsMovable(false);
        header->setHighlightSections(false);
        header->setSortIndicatorShown(false);
        header->setStretchLastSection(false);
        header->setMinimumSectionSize(0);
        header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        header->setSectionResizeMode(QHeaderView::Interactive);
    }

    ListModel* listModel() const { return m_model; }

    void ApplyColumnWidths() {
        const Store* s = m_model->store();
        for (std::size_t c = 0; c < s->columns.size(); ++c)
            setColumnWidth(static_cast<int>(c), std::max(0, s->columns[c].width));
    }

protected:
    void focusInEvent(QFocusEvent* e) override {
        // Qt makes the first cell current when a view without one gains the focus; a list
        // view gets no focused row that way, so its first key starts from row 0.
        const bool hadCurrent = currentIndex().isValid();
        QTableView::focusInEvent(e);
        if (!hadCurrent && currentIndex().isValid())
            selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        viewport()->update();
    }

    void keyPressEvent(QKeyEvent* e) override {
        if (!NavigationKey(e))
            QTableView::keyPressEvent(e);
    }

    void mousePressEvent(QMouseEvent* e) override {
        QTableView::mousePressEvent(e);
        // A click without Shift sets where a Shift range starts.
        if (!(e->modifiers() & Qt::ShiftModifier) && currentIndex().isValid())
            m_anchor = currentIndex();
    }
    void focusOutEvent(QFocusEvent* e) override {
        QTableView::focusOutEvent(e);
        viewport()->update();
    }

private:
    // The keys of a report-view list: Up/Down a row, PageUp/PageDown to the edge of the
    // visible rows and then a page further, Home/End (with or without Ctrl) the first and
    // last row; each selects the row it reaches alone, with Shift the rows from the anchor
    // to it; Ctrl with the others moves only the focus (Ctrl+Space toggles the focused row).
    // Without a focused row every key but End starts at row 0. Left/Right scroll sideways.
    bool NavigationKey(QKeyEvent* e) {
        const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
        if (mods & ~(Qt::ShiftModifier | Qt::ControlModifier))
            return false;
        const bool shift = mods & Qt::ShiftModifier;
        const bool ctrl = mods & Qt::ControlModifier;
        const int rows = model()->rowCount();
        const int current = currentIndex().isValid() ? currentIndex().row() : -1;
        int target = 0;
        switch (e->key()) {
            case Qt::Key_Left:
            case Qt::Key_Right:
                horizontalScrollBar()->triggerAction(e->key() == Qt::Key_Left
                                                         ? QAbstractSlider::SliderSingleStepSub
                                                         : QAbstractSlider::SliderSingleStepAdd);
                return true;
            case Qt::Key_Up:
                target = current < 0 ? 0 : current - 1;
                break;
            case Qt::Key_Down:
                target = current < 0 ? 0 : current + 1;
                break;
            case Qt::Key_Home:
                target = 0;
                break;
            case Qt::Key_End:
                target = rows - 1;
                break;
            case Qt::Key_PageUp: {
                int top = std::max(0, rowAt(0));
                if (rowViewportPosition(top) < 0 && top + 1 < rows)
                    ++top;  // only partly visible
                target = current < 0 ? 0 : current > top ? top : current - (PageRows() - 1);
                break;
            }
            case Qt::Key_PageDown: {
                int bottom = rowAt(viewport()->height() - 1);
                if (bottom < 0)
                    bottom = rows - 1;
                else if (rowViewportPosition(bottom) + rowHeight(bottom) > viewport()->height())
                    bottom = std::max(0, bottom - 1);  // only partly visible
                target = current < 0 ? 0 : current < bottom ? bottom : current + (PageRows() - 1);
                break;
            }
            case Qt::Key_Space:
                if (!ctrl || shift || current < 0)
                    return false;
                selectionModel()->select(currentIndex(),
                                         QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
                m_anchor = currentIndex();
                return true;
            default:
                return false;
        }
        if (rows == 0 || model()->columnCount() == 0)
            return true;
        target = std::clamp(target, 0, rows - 1);
        const QModelIndex index = model()->index(target, 0);
        QItemSelectionModel* selection = selectionModel();
        const bool extend = shift && selectionMode() == QAbstractItemView::ExtendedSelection;
        if (extend) {
            if (!m_anchor.isValid())
                m_anchor = current >= 0 ? model()->index(current, 0) : index;
            selection->select(QItemSelection(model()->index(std::min(m_anchor.row(), target), 0),
                                             model()->index(std::max(m_anchor.row(), target), 0)),
                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        } else if (ctrl && e->key() != Qt::Key_Home && e->key() != Qt::Key_End &&
                   selectionMode() == QAbstractItemView::ExtendedSelection) {
            selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        } else {
            selection->setCurrentIndex(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            m_anchor = index;
        }
        scrollTo(index);
        viewport()->update();
        return true;
    }

    // Rows that fit the visible height, at least one.
    int PageRows() const {
        const int h = rowHeight(0) > 0 ? rowHeight(0) : verticalHeader()->defaultSectionSize();
        return std::max(1, viewport()->height() / std::max(1, h));
    }

    ListModel* m_model;
    QPersistentModelIndex m_anchor;  // where a Shift range starts; gone with a rebuild
};

ListView* ViewOf(const CListCtrl& list) {
    return dynamic_cast<ListView*>(list.m_hWnd);
}

void Commit(Store* s) {
    s->scheduled = false;
    s->DropStale();  // a rebuild is over by now
    // Text replaced by edits, or storage left from a far longer list, is given back.
    if (s->garbage > s->arena.bytes() / 2 && s->garbage > TextArena::kChunk)
        s->Compact();
    const bool rebuilt = s->rebuilding;
    const bool changed = s->contentChanged;
    s->rebuilding = false;
    s->contentChanged = false;
    if (!s->model)
        return;
    const bool sameShape = !s->structureChanged &&
                           s->committedRows == static_cast<int>(s->RowCount()) &&
                           s->committedColumns == static_cast<int>(s->columns.size());
    if (sameShape) {
        // The same rows again: one notification of the texts that changed, if any, and no
        // reset. A rebuild still leaves no row selected and none focused.
        if (rebuilt)
            s->model->Rebuilt(changed);
        return;
    }
    s->model->Commit();
    if (s->columnsChanged) {
        s->columnsChanged = false;
        if (auto* view = dynamic_cast<ListView*>(s->model->parent()))
            view->ApplyColumnWidths();
    }
}

void Unschedule(Store* s) {
    if (!s->scheduled)
        return;
    s->scheduled = false;
    auto& p = Pending();
    p.erase(std::remove(p.begin(), p.end(), s), p.end());
}

// Collects a change of rows, cells or columns; the view hears of it once, later.
void Schedule(Store* s, bool structural = true) {
    if (structural)
        s->structureChanged = true;
    if (!s->model || s->scheduled)
        return;
    s->scheduled = true;
    Pending().push_back(s);
    if (!g_flushPosted && QCoreApplication::instance()) {
        g_flushPosted = true;
        QTimer::singleShot(0, QCoreApplication::instance(), [] {
            g_flushPosted = false;
            FlushPendingLists();
        });
    }
}

}  // namespace

void FlushPendingLists() {
    std::vector<Store*> pending;
    pending.swap(Pending());
    for (Store* s : pending)
        Commit(s);
}

QWidget* CreateListView(QWidget* parent, DWORD style) {
    return new ListView(parent, style);
}

}  // namespace platform::ui

using namespace platform::ui;

namespace platform::detail {

std::vector<ListColumn>& ListColumnsOf(const CListCtrl& list) {
    return list.InternalStore().columns;
}

void ListColumnInserted(CListCtrl& list, std::size_t at) {
    Store& store = list.InternalStore();
    store.InsertEmptyColumn(at);
    store.columnsChanged = true;
    Schedule(&store);
}

}  // namespace platform::detail

CListCtrl::CListCtrl() : m_store(std::make_unique<Store>()) {}

CListCtrl::~CListCtrl() {
    if (m_hWnd)
        Detach();
    Unschedule(m_store.get());
    if (m_store->model)
        m_store->model->SetStore(nullptr);
}

void CListCtrl::OnAttached() {
    if (ListView* view = ViewOf(*this)) {
        view->listModel()->SetStore(m_store.get());
        view->ApplyColumnWidths();
    }
}

void CListCtrl::OnDetaching() {
    Unschedule(m_store.get());
    if (ListView* view = ViewOf(*this)) {
        if (view->listModel()->store() == m_store.get())
            view->listModel()->SetStore(nullptr);
    }
    m_store->model = nullptr;
}

void CListCtrl::CommitPending() const {
    Unschedule(m_store.get());
    Commit(m_store.get());
}

int CListCtrl::GetColumnWidth(int nCol) const {
    if (nCol < 0 || nCol >= GetColumnCount())
        return 0;
    // The user may have dragged the header; the view knows the width shown.
    if (ListView* view = ViewOf(*this); view && nCol < view->model()->columnCount())
        return view->columnWidth(nCol);
    return m_store->columns[static_cast<std::size_t>(nCol)].width;
}

BOOL CListCtrl::DeleteAllItems() {
    // The storage is kept for the rebuild that usually follows.
    m_store->ClearRows();
    m_store->sourceRows = 0;
    Schedule(m_store.get(), false);
    return TRUE;
}

void CListCtrl::SetCellSource(CellSource source) {
    Store& s = *m_store;
    s.ClearRows();
    s.DropStale();  // no rows left: every cell and the arena go
    s.source = std::move(source);
    s.sourceRows = 0;
    s.contentChanged = true;
    Schedule(m_store.get());
}

BOOL CListCtrl::SetItemCountEx(int nCount) {
    Store& s = *m_store;
    if (!s.source || nCount < 0)
        return FALSE;
    // As a rebuild: a count the view does not show yet resets it at the commit, the same
    // count is one notification that every cell may read differently now.
    s.sourceRows = static_cast<std::size_t>(nCount);
    s.rebuilding = true;
    s.contentChanged = true;
    Schedule(m_store.get(), false);
    return TRUE;
}

int CListCtrl::InsertItem(const LVITEM* pItem) {
    if (!pItem || pItem->iSubItem != 0 || pItem->iItem < 0 || m_store->source)
        return -1;
    const std::size_t at = std::min(static_cast<std::size_t>(pItem->iItem), m_store->RowCount());
    const bool recycled =
        m_store->InsertRow(at, (pItem->mask & LVIF_TEXT) && pItem->pszText ? pItem->pszText : "");
    Schedule(m_store.get(), !recycled);
    if (pItem->mask & LVIF_STATE)
        SetItemState(static_cast<int>(at), pItem->state, pItem->stateMask);
    return static_cast<int>(at);
}

BOOL CListCtrl::SetItem(const LVITEM* pItem) {
    if (!pItem || pItem->iItem < 0 || pItem->iItem >= GetItemCount())
        return FALSE;
    if (pItem->iSubItem < 0 || (pItem->iSubItem > 0 && pItem->iSubItem >= GetColumnCount()))
        return FALSE;
    if ((pItem->mask & LVIF_TEXT) && m_store->source)
        return FALSE;
    if (pItem->mask & LVIF_TEXT) {
        // The list keeps a copy of the text; the caller's buffer may change after.
        m_store->SetCell(static_cast<std::size_t>(pItem->iItem),
                         static_cast<std::size_t>(pItem->iSubItem),
                         pItem->pszText ? pItem->pszText : "");
        if (!m_store->structureChanged && !m_store->rebuilding && m_store->model)
            m_store->model->CellChanged(pItem->iItem, pItem->iSubItem);
    }
    if (pItem->mask & LVIF_STATE)
        return SetItemState(pItem->iItem, pItem->state, pItem->stateMask);
    return TRUE;
}

int CListCtrl::GetItemCount() const {
    return static_cast<int>(m_store->RowCount());
}

CString CListCtrl::GetItemText(int nItem, int nSubItem) const {
    if (nItem < 0 || nItem >= GetItemCount() || nSubItem < 0)
        return CString();
    return CString(
        m_store->Cell(static_cast<std::size_t>(nItem), static_cast<std::size_t>(nSubItem)));
}

int CListCtrl::GetNextItem(int nItem, int nFlags) const {
    CommitPending();
    const int count = GetItemCount();
    if (nFlags & LVNI_SELECTED) {
        ListView* view = ViewOf(*this);
        if (!view || !view->selectionModel())
            return -1;
        int best = -1;
        for (const QItemSelectionRange& range : view->selectionModel()->selection()) {
            int candidate = std::max(range.top(), nItem + 1);
            if (candidate <= range.bottom() && candidate < count && (best < 0 || candidate < best))
                best = candidate;
        }
        if (best >= 0 && (nFlags & LVNI_FOCUSED) && view->currentIndex().row() != best)
            return -1;
        return best;
    }
    if (nFlags & LVNI_FOCUSED) {
        ListView* view = ViewOf(*this);
        if (!view)
            return -1;
        const int current = view->currentIndex().isValid() ? view->currentIndex().row() : -1;
        return current > nItem ? current : -1;
    }
    return nItem + 1 < count ? nItem + 1 : -1;
}

UINT CListCtrl::GetSelectedCount() const {
    CommitPending();
    ListView* view = ViewOf(*this);
    if (!view || !view->selectionModel())
        return 0;
    UINT n = 0;
    for (const QItemSelectionRange& range : view->selectionModel()->selection())
        n += static_cast<UINT>(range.height());
    return n;
}

BOOL CListCtrl::SetItemState(int nItem, UINT nState, UINT nMask) {
    CommitPending();
    ListView* view = ViewOf(*this);
    if (nItem == -1 && view && view->selectionModel()) {
        QItemSelectionModel* selection = view->selectionModel();
        if (nMask & LVIS_SELECTED) {
            if (nState & LVIS_SELECTED)
                view->selectAll();
            else
                selection->clearSelection();
        }
        // Every row focused is no row; none focused clears the focus.
        if ((nMask & LVIS_FOCUSED) && !(nState & LVIS_FOCUSED))
            selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        return TRUE;
    }
    if (!view || !view->selectionModel() || nItem < 0 || nItem >= GetItemCount() ||
        GetColumnCount() == 0)
        return FALSE;
    const QModelIndex index = view->model()->index(nItem, 0);
    QItemSelectionModel* selection = view->selectionModel();
    if (nMask & LVIS_SELECTED) {
        selection->select(index, ((nState & LVIS_SELECTED) ? QItemSelectionModel::Select
                                                           : QItemSelectionModel::Deselect) |
                                     QItemSelectionModel::Rows);
    }
    if ((nMask & LVIS_FOCUSED) && (nState & LVIS_FOCUSED))
        selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    return TRUE;
}

UINT CListCtrl::GetItemState(int nItem, UINT nMask) const {
    CommitPending();
    ListView* view = ViewOf(*this);
    if (!view || !view->selectionModel() || nItem < 0 || nItem >= GetItemCount() ||
        GetColumnCount() == 0)
        return 0;
    UINT state = 0;
    const QModelIndex index = view->model()->index(nItem, 0);
    if ((nMask & LVIS_SELECTED) && view->selectionModel()->isSelected(index))
        state |= LVIS_SELECTED;
    if ((nMask & LVIS_FOCUSED) && view->currentIndex().row() == nItem)
        state |= LVIS_FOCUSED;
    return state;
}
