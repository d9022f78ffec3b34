// Message maps: static tables that route a window's messages and its controls'
// notifications to member functions, searched from the most derived class to the base.
//
//   // in the class:                // in the .cpp:
//   class CMyDlg : public CDialog {  BEGIN_MESSAGE_MAP(CMyDlg, CDialog)
//       ...                              ON_WM_SYSCOMMAND()
//       afx_msg void OnPaint();          ON_WM_PAINT()
//       afx_msg void OnBnClickedGo();    ON_BN_CLICKED(IDC_GO, &CMyDlg::OnBnClickedGo)
//       DECLARE_MESSAGE_MAP()        END_MESSAGE_MAP()
//   };
//
// ON_WM_PAINT, ON_WM_SYSCOMMAND and ON_WM_QUERYDRAGICON call the class's own OnPaint(),
// OnSysCommand(UINT, LPARAM) and OnQueryDragIcon() (non-virtual, hiding CWnd's defaults).
// A message with no entry anywhere in the chain gets the platform's default handling;
// a button with no entry: IDOK runs the virtual OnOK(), IDCANCEL the virtual OnCancel().
#pragma once

#include "platform/types.h"
#include "platform/ui/constants.h"

#define afx_msg

class CCmdTarget;

namespace platform::ui {

enum class MessageKind {
    End,            // terminates a table
    Command,        // WM_COMMAND / BN_CLICKED from control or menu `id`
    Paint,          // WM_PAINT
    SysCommand,     // WM_SYSCOMMAND
    QueryDragIcon,  // WM_QUERYDRAGICON
};

// Calls the handler on `self` (the object whose map holds the entry) and returns the
// message's result.
using MessageThunk = LRESULT (*)(CCmdTarget* self, WPARAM wParam, LPARAM lParam);

struct MessageMapEntry {
    MessageKind kind;
    UINT id;  // control or command ID for Command entries, else 0
    MessageThunk thunk;
};

struct MessageMap {
    const MessageMap* (*baseMap)();  // nullptr at the root
    const MessageMapEntry* entries;  // ends with a MessageKind::End entry
};

namespace detail {
template <class C, auto F>
LRESULT CommandThunk(CCmdTarget* self, WPARAM, LPARAM) {
    (static_cast<C*>(self)->*F)();
    return 0;
}
template <class C, auto F>
LRESULT PaintThunk(CCmdTarget* self, WPARAM, LPARAM) {
    (static_cast<C*>(self)->*F)();
    return 0;
}
template <class C, auto F>
LRESULT SysCommandThunk(CCmdTarget* self, WPARAM wParam, LPARAM lParam) {
    (static_cast<C*>(self)->*F)(static_cast<UINT>(wParam), lParam);
    return 0;
}
template <class C, auto F>
LRESULT QueryDragIconThunk(CCmdTarget* self, WPARAM, LPARAM) {
    return reinterpret_cast<LRESULT>((static_cast<C*>(self)->*F)());
}
}  // namespace detail

}  // namespace platform::ui

// The root of every class with a message map (windows and the application object).
class CCmdTarget {
public:
    CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;
    virtual ~CCmdTarget() = default;

    // The map of the object's most derived class (overridden by DECLARE_MESSAGE_MAP).
    virtual const platform::ui::MessageMap* GetMessageMap() const;
    // The first entry of `kind` (and `id` for commands) from the most derived map to the
    // root, or nullptr.
    const platform::ui::MessageMapEntry* FindMessageEntry(platform::ui::MessageKind kind,
                                                          UINT id = 0) const;

protected:
    static const platform::ui::MessageMap* GetThisMessageMap();
};

#define DECLARE_MESSAGE_MAP()                                     \
protected:                                                        \
    static const ::platform::ui::MessageMap* GetThisMessageMap(); \
    const ::platform::ui::MessageMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                          \
    const ::platform::ui::MessageMap* theClass::GetMessageMap() const { \
        return GetThisMessageMap();                                     \
    }                                                                   \
    const ::platform::ui::MessageMap* theClass::GetThisMessageMap() {   \
        using ThisClass [[maybe_unused]] = theClass;                    \
        using TheBaseClass [[maybe_unused]] = baseClass;                \
        static const ::platform::ui::MessageMapEntry messageEntries[] = {
#define END_MESSAGE_MAP()                                                                   \
    { ::platform::ui::MessageKind::End, 0, nullptr }                                        \
    }                                                                                       \
    ;                                                                                       \
    static const ::platform::ui::MessageMap messageMap = {&TheBaseClass::GetThisMessageMap, \
                                                          messageEntries};                  \
    return &messageMap;                                                                     \
    }

// Button click (BN_CLICKED) from control `id` -> void memberFxn().
#define ON_BN_CLICKED(id, memberFxn)                              \
    {::platform::ui::MessageKind::Command, static_cast<UINT>(id), \
     &::platform::ui::detail::CommandThunk<ThisClass, memberFxn>},

// Menu or control command `id` -> void memberFxn().
#define ON_COMMAND(id, memberFxn) ON_BN_CLICKED(id, memberFxn)

// WM_PAINT -> ThisClass::OnPaint().
#define ON_WM_PAINT()                        \
    {::platform::ui::MessageKind::Paint, 0u, \
     &::platform::ui::detail::PaintThunk<ThisClass, &ThisClass::OnPaint>},

// WM_SYSCOMMAND -> ThisClass::OnSysCommand(UINT nID, LPARAM lParam).
#define ON_WM_SYSCOMMAND()                        \
    {::platform::ui::MessageKind::SysCommand, 0u, \
     &::platform::ui::detail::SysCommandThunk<ThisClass, &ThisClass::OnSysCommand>},

// WM_QUERYDRAGICON -> HCURSOR ThisClass::OnQueryDragIcon().
#define ON_WM_QUERYDRAGICON()                        \
    {::platform::ui::MessageKind::QueryDragIcon, 0u, \
     &::platform::ui::detail::QueryDragIconThunk<ThisClass, &ThisClass::OnQueryDragIcon>},
