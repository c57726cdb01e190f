// The web build's stand-in for the part of libpng's writing API that the PC's
// snapshots use (Debian's libpng and zlib have no WebAssembly build): an
// 8-bit RGB image, unfiltered, not interlaced, its data in stored (not
// compressed) deflate blocks, written through the caller's write function.
// Errors jump to png_jmpbuf as in libpng.
#pragma once

#include <csetjmp>
#include <cstddef>

#define PNG_LIBPNG_VER_STRING "web-stored"
#define PNG_COLOR_TYPE_RGB 2
#define PNG_INTERLACE_NONE 0
#define PNG_COMPRESSION_TYPE_DEFAULT 0
#define PNG_FILTER_TYPE_DEFAULT 0
#define PNG_FILTER_TYPE_BASE 0
#define PNG_FILTER_NONE 0x08
#define PNG_TRANSFORM_IDENTITY 0

using png_byte = unsigned char;
using png_bytep = png_byte*;
using png_bytepp = png_byte**;
using png_size_t = std::size_t;
using png_uint_32 = unsigned int;
struct png_struct;
struct png_info;
using png_structp = png_struct*;
using png_infop = png_info*;
using png_const_charp = const char*;
using png_voidp = void*;
using png_rw_ptr = void (*)(png_structp, png_bytep, png_size_t);
using png_flush_ptr = void (*)(png_structp);

png_structp png_create_write_struct(png_const_charp version, png_voidp error_ptr, void* error_fn,
                                    void* warn_fn);
png_infop png_create_info_struct(png_structp png);
void png_destroy_write_struct(png_structp* png, png_infop* info);
std::jmp_buf& png_jmpbuf_of(png_structp png);
#define png_jmpbuf(png) (png_jmpbuf_of(png))
void png_set_write_fn(png_structp png, png_voidp io, png_rw_ptr write, png_flush_ptr flush);
png_voidp png_get_io_ptr(png_structp png);
[[noreturn]] void png_error(png_structp png, png_const_charp message);
void png_set_IHDR(png_structp png, png_infop info, png_uint_32 width, png_uint_32 height,
                  int bit_depth, int color_type, int interlace, int compression, int filter);
void png_set_filter(png_structp png, int method, int filters);
void png_set_compression_level(png_structp png, int level);
void png_set_rows(png_structp png, png_infop info, png_bytepp rows);
void png_write_png(png_structp png, png_infop info, int transforms, png_voidp params);
