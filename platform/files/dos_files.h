// DOS file services on a POSIX file system: the case-insensitive name
// resolver, the program's file table, text lines, records with region locks
// that behave as DOS's mandatory ones, find-first, whole-file writes and the
// door's failure codes. Each part has a header of its own; this one brings
// them together.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/files/dos_names.h"
#include "platform/files/file_codes.h"
#include "platform/files/file_syscalls.h"
#include "platform/files/file_table.h"
#include "platform/files/find_first.h"
#include "platform/files/whole_files.h"

namespace dosfile {}  // namespace dosfile
