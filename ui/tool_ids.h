#pragma once
// Command ids of the playback tools, in the order they sit on the toolbars.
enum ToolId {
    kToolRewind = 6003,
    kToolReverse = 6004,
    kToolPause = 6005,
    kToolPlay = 6006,
    kToolFastForward = 6007,
    kToolBegin = 6008,
    kToolFrameDown = 6009,
    kToolFrameUp = 6010,
    kToolEnd = 6011,
};
