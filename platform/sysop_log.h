// Where the door's words for the sysop are kept besides his screen: a log
// file of the door's own, appended a line at a time, and the system log
// (for a door whose standard error is the caller's line).
#pragma once

#include <string>
#include <string_view>

namespace sysoplog {

// Appends text and a line end to the file at path, made when missing (mode
// 0644 less the umask); 0, or the errno of the step that failed. Each line
// goes in one write of an O_APPEND open, so two nodes' lines never mix.
int appendLine(const std::string& path, std::string_view text);

// The line in the system log (syslog), as "clepsyra" with the process id,
// at the error level of the user facility.
void systemLog(std::string_view text);

}  // namespace sysoplog
