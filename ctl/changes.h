// add, modify, delete and passwd: one account (or the administrator) at a time, each
// change on a connection of its own.
#pragma once

#include "ctl/session.h"

namespace ctl {

int AddCommand(Session& session);
int ModifyCommand(Session& session);
int DeleteCommand(Session& session);
int PasswdCommand(Session& session);

}  // namespace ctl
