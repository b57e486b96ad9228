#pragma once
// Images carried in the executable; drawn by draw_images at build time.
#include <cstddef>

namespace images {

// The built-in window icon: an ICO with one 32 x 32 image of 256 colours.
extern const unsigned char builtin_icon_ico[];
extern const std::size_t builtin_icon_ico_size;

// Playback tool images: 24 x 24 RGBA PNGs.
extern const unsigned char tool_rewind_png[];
extern const std::size_t tool_rewind_png_size;
extern const unsigned char tool_reverse_png[];
extern const std::size_t tool_reverse_png_size;
extern const unsigned char tool_pause_png[];
extern const std::size_t tool_pause_png_size;
extern const unsigned char tool_play_png[];
extern const std::size_t tool_play_png_size;
extern const unsigned char tool_fast_forward_png[];
extern const std::size_t tool_fast_forward_png_size;
extern const unsigned char tool_begin_png[];
extern const std::size_t tool_begin_png_size;
extern const unsigned char tool_frame_down_png[];
extern const std::size_t tool_frame_down_png_size;
extern const unsigned char tool_frame_up_png[];
extern const std::size_t tool_frame_up_png_size;
extern const unsigned char tool_end_png[];
extern const std::size_t tool_end_png_size;

// Mouse PTZ cursors, one per grid cell: 32 x 32 RGB PNGs, magenta transparent.
extern const unsigned char ptz_cursor_0_png[];
extern const std::size_t ptz_cursor_0_png_size;
extern const unsigned char ptz_cursor_1_png[];
extern const std::size_t ptz_cursor_1_png_size;
extern const unsigned char ptz_cursor_2_png[];
extern const std::size_t ptz_cursor_2_png_size;
extern const unsigned char ptz_cursor_3_png[];
extern const std::size_t ptz_cursor_3_png_size;
extern const unsigned char ptz_cursor_4_png[];
extern const std::size_t ptz_cursor_4_png_size;
extern const unsigned char ptz_cursor_5_png[];
extern const std::size_t ptz_cursor_5_png_size;
extern const unsigned char ptz_cursor_6_png[];
extern const std::size_t ptz_cursor_6_png_size;
extern const unsigned char ptz_cursor_7_png[];
extern const std::size_t ptz_cursor_7_png_size;
extern const unsigned char ptz_cursor_8_png[];
extern const std::size_t ptz_cursor_8_png_size;

// One embedded file: its bytes and their count.
struct Embedded {
    const unsigned char* bytes;
    const std::size_t& size;
};

// The tool images in tool order, and the cursors in grid-cell order.
extern const Embedded kToolImages[9];
extern const Embedded kPtzCursors[9];

}  // namespace images
