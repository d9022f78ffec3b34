// Dialog templates of the platform's own tests, registered instead of the program's.
#pragma once

#include "platform/ui/resources.h"

namespace gui_test {

inline constexpr UINT kIddTest = 9001;        // buttons, edit, statics, check boxes
inline constexpr UINT kIddNoSysMenu = 9002;   // no system menu
inline constexpr UINT kIddList = 9003;        // a list view
inline constexpr UINT kIddListSingle = 9004;  // a list view with LVS_SINGLESEL
inline constexpr UINT kIddWait = 9005;        // buttons for blocking calls

inline constexpr int kIdcThrow = 2001;
inline constexpr int kIdcCount = 2002;
inline constexpr int kIdcEdit = 2003;
inline constexpr int kIdcPrefix = 2004;
inline constexpr int kIdcNoPrefix = 2005;
inline constexpr int kIdcCheck = 2006;
inline constexpr int kIdcCheck3 = 2007;
inline constexpr int kIdcGrows = 2008;    // a static too narrow for its text, room to its right
inline constexpr int kIdcBlocked = 2009;  // the same, with another control right of it
inline constexpr int kIdcBlocker = 2010;
inline constexpr int kIdcList = 3000;
inline constexpr int kIdcRebuild = 3001;
inline constexpr int kIdcReceive = 4001;
inline constexpr int kIdcOther = 4002;
inline constexpr UINT kIdsTest = 9100;

// The table: the tests' templates plus the program's icon.
const platform::ResourceTable& TestResources();

// Registers TestResources() for the life of the object, then the program's again.
class UseTestResources {
public:
    UseTestResources();
    ~UseTestResources();
    UseTestResources(const UseTestResources&) = delete;
    UseTestResources& operator=(const UseTestResources&) = delete;
};

}  // namespace gui_test
