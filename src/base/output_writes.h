// Writing an output that the policy (base/outputs.h) has opened, for the
// commands that write a file in one go (make-list's list and key script) or
// as a stream (simulate's CSV): the same note of a kept backup as a run's,
// and a file that is whole or absent.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "base/outputs.h"

namespace rsvp::base {

// The line a run prints where open_output kept an earlier file, "rsvp: NAME
// already existed; its contents are kept in NAME.bak\n"; empty when it
// kept none.
std::string backup_note(const RunPath& path, const OpenedOutput& out);
// Prints it on `notes`.
void note_backup(std::FILE* notes, const RunPath& path, const OpenedOutput& out);

// Writes all of `text` to `fd`, again after an interruption; false when a
// write fails, with errno saying why (ENOSPC for one that took nothing).
bool write_fully(int fd, std::string_view text);

// Ends an output written through `fd`: synced (a regular file) and closed;
// `failed_errno` is that of an earlier write that failed, or 0. When a write
// or the sync failed, a regular file is removed while it is still locked, so
// that no torn file is left (an earlier file stays in its backup); a failed
// close leaves it, as the name is then no longer this process's. Returns the
// line to print on failure.
std::optional<std::string> finish_output(const RunPath& path, Fd fd, int failed_errno = 0);

// open_output, note_backup, write_fully and finish_output in one: `text` is
// at `path` whole, or the line to print says why it is not.
std::optional<std::string> write_whole(const RunPath& path, std::string_view text,
                                       std::FILE* notes);

}  // namespace rsvp::base
