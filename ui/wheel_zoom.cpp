/*
 * Turns a wheel rotation into a zoom command, and skips repeats of the last rotation.
 */
#include "ui/wheel_zoom.h"

std::optional<ZoomCommand> WheelZoomCommand(int rotation, int lastRotation) {
    if (rotation == lastRotation) return std::nullopt;
    if (rotation < 0) return ZoomCommand::Out;
    if (rotation > 0) return ZoomCommand::In;
    // A rotation of 0 after a nonzero one stops zoom.
    return ZoomCommand::Stop;
}
