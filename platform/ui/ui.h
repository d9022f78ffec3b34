// Everything the program's windows are written with.
#pragma once

#include "platform/ui/constants.h"
#include "platform/ui/ddx.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/listctrl.h"
#include "platform/ui/menu.h"
#include "platform/ui/msgmap.h"
#include "platform/ui/resources.h"
#include "platform/ui/winapp.h"
#include "platform/ui/wnd.h"
