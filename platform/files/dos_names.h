// DOS names on a case-sensitive file system.
#pragma once

#include <string>
#include <string_view>

#include "platform/files/file_syscalls.h"

namespace dosfile {

// Resolves a DOS-style name to the path to use: '\' becomes '/', trailing
// blanks and a trailing '.' are dropped, and components that do not exist as
// written are matched case-insensitively (exact first, then the first match in
// byte order). A name that matches nothing resolves to itself (to be created).
// The name ends at a NUL, as DOS names do.
std::string resolveDosPath(const FileSyscalls& sys, std::string_view name);

// The name with DOS's spelling removed and its case as given: what
// resolveDosPath returns whenever that path exists. A caller that tries it
// first (an open, a stat) and finds it has resolved the name in that one call.
std::string plainDosPath(std::string_view name);

// resolveDosPath for a plain path (plainDosPath's) that the caller has just
// found missing as written: the directories are searched without looking for
// the whole path once more.
std::string resolveMissingDosPath(const FileSyscalls& sys, const std::string& plain);

}  // namespace dosfile
