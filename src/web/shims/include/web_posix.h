// What the web build's C library lacks of Linux's: renameat2 with
// RENAME_NOREPLACE (the PC's snapshots, never over an existing file). Given
// to every source of the web build with -include.
#pragma once

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE 1
#endif

#ifdef __cplusplus
extern "C" {
#endif
int renameat2(int old_dir, const char* old_name, int new_dir, const char* new_name, unsigned flags);
#ifdef __cplusplus
}
#endif
