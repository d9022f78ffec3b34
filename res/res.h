// The program's resources as one table, for the application and tests to register:
//   platform::SetResources(res::Resources());
#pragma once

#include "platform/ui/resources.h"

namespace res {

const platform::ResourceTable& Resources();

}  // namespace res
