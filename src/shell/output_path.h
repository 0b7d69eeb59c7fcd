// The folders of files that a running cartridge writes (see output_path.cpp).
#pragma once

// out (1024 bytes) = the data folder's "appdata/<title>/" (made when missing) + name.
char* prefix_with_file_output_path(const char* name, char* out);
// The title of the packaged cartridge: item 4 of the GUI pod.
const char* get_embedded_cart_title();
// Gives printh its folders, the console path lengths and the status line.
void install_printh_hooks();
