// The web build's stand-in for zlib's gz reading calls, which the PC uses to
// read the console font: the whole file is read at gzopen; gzip data is
// inflated by the JavaScript host (Node's zlib; the page's file system holds
// the font already inflated at build time, cmake/web.cmake), and other data
// is read as it is, as zlib's own transparent mode does.
#pragma once

struct gzFile_s;
using gzFile = gzFile_s*;

gzFile gzopen(const char* path, const char* mode);
int gzread(gzFile file, void* buffer, unsigned size);
int gzclose(gzFile file);
