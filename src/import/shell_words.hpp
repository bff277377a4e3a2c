// The words of a pasted command line, as the shell it was written for hands
// them to the program: quotes removed, escapes applied, empty quoted words
// kept.
//
// A command is split as a POSIX shell would (single, double and bash $'…'
// quotes, backslash escapes, line continuations, comments), or, when it was
// copied for the Windows command prompt (^"…^" quoting, ^ at line ends), as
// cmd.exe and a Windows program's argument parser would. A pipe, a command
// separator or a here-document ends the command; a redirection is dropped
// with its target. Nothing is expanded: "$x" and "%x%" stay as written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane_client::import_ {

std::vector<std::string> split_shell_words(std::string_view command);

}  // namespace corvane_client::import_
