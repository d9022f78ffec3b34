#include "platform/ui/listctrl.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QProxyStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codec.h"
#include "platform/ui/internal.h"

using platform::codec::ToScreen;

namespace platform::ui {
class ListModel;
}

struct CListCtrl::Store {
    struct Column {
        std::string header;
        int width = 0;
        int fmt = LVCFMT_LEFT;
    };
    std::vector<Column> columns;
    std::vector<std::vector<std::string>> rows;  // rows[i][c]; a row may hold fewer cells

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
        m_store->committedRows = static_cast<int>(m_store->rows.size());
        m_store->committedColumns = static_cast<int>(m_store->columns.size());
        m_store->structureChanged = false;
        endResetModel();
    }

    void Commit() {
        beginResetModel();
        m_store->committedRows = static_cast<int>(m_store->rows.size());
        m_store->committedColumns = static_cast<int>(m_store->columns.size());
        m_store->structureChanged = false;
        endResetModel();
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
            if (row >= m_store->rows.size() || column >= m_store->rows[row].size())
                return {};
            return ToScreen(m_store->rows[row][column]);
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
            return ToScreen(m_store->columns[column].header);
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
        QTableView::focusInEvent(e);
        viewport()->update();
    }
    void focusOutEvent(QFocusEvent* e) override {
        QTableView::focusOutEvent(e);
        viewport()->update();
    }

private:
    ListModel* m_model;
};

ListView* ViewOf(const CListCtrl& list) {
    return dynamic_cast<ListView*>(list.m_hWnd);
}

void Commit(Store* s) {
    if (!s->model || !s->structureChanged)
        return;
    s->model->Commit();
    if (s->columnsChanged) {
        s->columnsChanged = false;
        if (auto* view = dynamic_cast<ListView*>(s->model->parent()))
            view->ApplyColumnWidths();
    }
}

void Unschedule(Store* s) {
    auto& p = Pending();
    p.erase(std::remove(p.begin(), p.end(), s), p.end());
}

// Collects a structural change; the view hears of it once, later.
void Schedule(Store* s) {
    s->structureChanged = true;
    if (!s->model)
        return;
    auto& p = Pending();
    if (std::find(p.begin(), p.end(), s) == p.end())
        p.push_back(s);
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

int CListCtrl::InsertColumn(int nCol, const LVCOLUMN* pColumn) {
    if (!pColumn || nCol < 0)
        return -1;
    Store::Column column;
    if (pColumn->mask & LVCF_TEXT)
        column.header = pColumn->pszText ? pColumn->pszText : "";
    if (pColumn->mask & LVCF_WIDTH)
        column.width = pColumn->cx;
    if (pColumn->mask & LVCF_FMT)
        column.fmt = pColumn->fmt;
    auto& columns = m_store->columns;
    const std::size_t at = std::min(static_cast<std::size_t>(nCol), columns.size());
    columns.insert(columns.begin() + static_cast<std::ptrdiff_t>(at), std::move(column));
    // Cells follow their column: a column inserted before others shifts their texts.
    for (auto& row : m_store->rows)
        if (at < row.size())
            row.insert(row.begin() + static_cast<std::ptrdiff_t>(at), std::string());
    m_store->columnsChanged = true;
    Schedule(m_store.get());
    return static_cast<int>(at);
}

int CListCtrl::InsertColumn(int nCol, LPCTSTR lpszColumnHeading, int nFormat, int nWidth,
                            int nSubItem) {
    LVCOLUMN column;
    column.mask = LVCF_TEXT | LVCF_FMT;
    column.pszText = const_cast<LPSTR>(lpszColumnHeading);
    column.fmt = nFormat;
    if (nWidth != -1) {
        column.mask |= LVCF_WIDTH;
        column.cx = nWidth;
    }
    if (nSubItem != -1) {
        column.mask |= LVCF_SUBITEM;
        column.iSubItem = nSubItem;
    }
    return InsertColumn(nCol, &column);
}

int CListCtrl::GetColumnCount() const {
    return static_cast<int>(m_store->columns.size());
}

BOOL CListCtrl::GetColumn(int nCol, LVCOLUMN* pColumn) const {
    if (!pColumn || nCol < 0 || nCol >= GetColumnCount())
        return FALSE;
    const Store::Column& c = m_store->columns[static_cast<std::size_t>(nCol)];
    if (pColumn->mask & LVCF_FMT)
        pColumn->fmt = c.fmt;
    if (pColumn->mask & LVCF_WIDTH)
        pColumn->cx = GetColumnWidth(nCol);
    if (pColumn->mask & LVCF_SUBITEM)
        pColumn->iSubItem = nCol;
    if ((pColumn->mask & LVCF_TEXT) && pColumn->pszText && pColumn->cchTextMax > 0)
        platform::CopyCp932Text(pColumn->pszText, static_cast<std::size_t>(pColumn->cchTextMax),
                                c.header);
    return TRUE;
}

int CListCtrl::GetColumnWidth(int nCol) const {
    if (nCol < 0 || nCol >= GetColumnCount())
        return 0;
    // The user may have dragged the header; the view knows the width shown.
    if (ListView* view = ViewOf(*this); view && nCol < view->model()->columnCount())
        return view->columnWidth(nCol);
    return m_store->columns[static_cast<std::size_t>(nCol)].width;
}

CString CListCtrl::GetColumnText(int nCol) const {
    if (nCol < 0 || nCol >= GetColumnCount())
        return CString();
    return CString(m_store->columns[static_cast<std::size_t>(nCol)].header);
}

BOOL CListCtrl::DeleteAllItems() {
    m_store->rows.clear();
    m_store->rows.shrink_to_fit();
    Schedule(m_store.get());
    return TRUE;
}

int CListCtrl::InsertItem(const LVITEM* pItem) {
    if (!pItem || pItem->iSubItem != 0 || pItem->iItem < 0)
        return -1;
    auto& rows = m_store->rows;
    const std::size_t at = std::min(static_cast<std::size_t>(pItem->iItem), rows.size());
    std::vector<std::string> row;
    row.reserve(std::max<std::size_t>(1, m_store->columns.size()));
    row.emplace_back((pItem->mask & LVIF_TEXT) && pItem->pszText ? pItem->pszText : "");
    if (at == rows.size())
        rows.push_back(std::move(row));
    else
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(row));
    Schedule(m_store.get());
    if (pItem->mask & LVIF_STATE)
        SetItemState(static_cast<int>(at), pItem->state, pItem->stateMask);
    return static_cast<int>(at);
}

int CListCtrl::InsertItem(int nItem, LPCTSTR lpszItem) {
    LVITEM item;
    item.mask = LVIF_TEXT;
    item.iItem = nItem;
    item.pszText = const_cast<LPSTR>(lpszItem);
    return InsertItem(&item);
}

BOOL CListCtrl::SetItem(const LVITEM* pItem) {
    if (!pItem || pItem->iItem < 0 || pItem->iItem >= GetItemCount())
        return FALSE;
    if (pItem->iSubItem < 0 || (pItem->iSubItem > 0 && pItem->iSubItem >= GetColumnCount()))
        return FALSE;
    if (pItem->mask & LVIF_TEXT) {
        auto& row = m_store->rows[static_cast<std::size_t>(pItem->iItem)];
        const auto column = static_cast<std::size_t>(pItem->iSubItem);
        if (row.size() <= column)
            row.resize(column + 1);
        // The list keeps a copy of the text; the caller's buffer may change after.
        row[column] = pItem->pszText ? pItem->pszText : "";
        if (!m_store->structureChanged && m_store->model)
            m_store->model->CellChanged(pItem->iItem, pItem->iSubItem);
    }
    if (pItem->mask & LVIF_STATE)
        return SetItemState(pItem->iItem, pItem->state, pItem->stateMask);
    return TRUE;
}

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, LPCTSTR lpszText) {
    LVITEM item;
    item.mask = LVIF_TEXT;
    item.iItem = nItem;
    item.iSubItem = nSubItem;
    item.pszText = const_cast<LPSTR>(lpszText);
    return SetItem(&item);
}

int CListCtrl::GetItemCount() const {
    return static_cast<int>(m_store->rows.size());
}

CString CListCtrl::GetItemText(int nItem, int nSubItem) const {
    if (nItem < 0 || nItem >= GetItemCount() || nSubItem < 0)
        return CString();
    const auto& row = m_store->rows[static_cast<std::size_t>(nItem)];
    const auto column = static_cast<std::size_t>(nSubItem);
    return column < row.size() ? CString(row[column]) : CString();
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
