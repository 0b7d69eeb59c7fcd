// File names: splitting paths, resolving ".", ".." and "~", and the reserved device names.
// Paths are byte strings of at most 1023 characters; every output holds 1024 bytes.
#pragma once

#include <cstdint>

// The reserved device names that no file may be called, in any case and with any
// extension.
extern const char* const illegal_name[24];

// Each output may be null. Flag 1 counts a double extension such as ".q6.png" as one.
void tesk_split_filename_ex(const char* path, char* folder, char* name, char* extension, int flag);
void tesk_split_filename(const char* path, char* folder, char* name, char* extension);
void tesk_get_filename_extension(const char* path, char* out);
const char* tesk_get_filename_without_path(const char* path);
// The folder part in a shared buffer, valid until the next call.
char* tesk_get_path_without_filename(const char* path);
void tesk_resolve_filename(const char* path, char* out);
int32_t tesk_unroll_filename(const char* path, char* out);
void tesk_fix_backslashes(char* text);
int tesk_is_legal_filename(const char* path);
