/*
 * Pairs each embedded picture with its byte count, in the orders images.h promises.
 */
#include "ui/images/images.h"

namespace images {

// Same order as DrawToolImages: rewind, reverse, pause, play, fast forward, begin, frame down,
// frame up, end.
const Embedded kToolImages[9] = {
    {tool_rewind_png, tool_rewind_png_size},
    {tool_reverse_png, tool_reverse_png_size},
    {tool_pause_png, tool_pause_png_size},
    {tool_play_png, tool_play_png_size},
    {tool_fast_forward_png, tool_fast_forward_png_size},
    {tool_begin_png, tool_begin_png_size},
    {tool_frame_down_png, tool_frame_down_png_size},
    {tool_frame_up_png, tool_frame_up_png_size},
    {tool_end_png, tool_end_png_size},
};

// The index is the grid cell, row * 3 + column, so entry 4 is the centre cross.
const Embedded kPtzCursors[9] = {
    {ptz_cursor_0_png, ptz_cursor_0_png_size}, {ptz_cursor_1_png, ptz_cursor_1_png_size},
    {ptz_cursor_2_png, ptz_cursor_2_png_size}, {ptz_cursor_3_png, ptz_cursor_3_png_size},
    {ptz_cursor_4_png, ptz_cursor_4_png_size}, {ptz_cursor_5_png, ptz_cursor_5_png_size},
    {ptz_cursor_6_png, ptz_cursor_6_png_size}, {ptz_cursor_7_png, ptz_cursor_7_png_size},
    {ptz_cursor_8_png, ptz_cursor_8_png_size},
};

}  // namespace images
