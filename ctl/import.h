// import: reads an accounts file whole, fetches the list once, plans the changes and
// sends them one by one (or, with --dry-run, only says what they would be).
#pragma once

#include "ctl/session.h"

namespace ctl {

int ImportCommand(Session& session);

}  // namespace ctl
