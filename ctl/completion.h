// Shell completion: the scripts `tavrelctl completion SHELL` prints, made from the same
// tables as the option parser, and the quick answers they ask the program for.
#pragma once

#include <string>
#include <string_view>

namespace ctl {

// The completion script for `shell` (bash, zsh, fish or powershell); empty for another.
// The bash script works with and without the bash-completion package.
std::string CompletionScript(std::string_view shell);

}  // namespace ctl
