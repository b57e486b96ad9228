#pragma once
// The wheel-burst rule of mouse PTZ zoom, as plain logic: while the wheel turns
// steadily only the first event of a burst sends a command; the zoom timer ends
// the burst.
#include <optional>

enum class ZoomCommand { In, Out, Stop };

// Length of a burst; also the zoom timer's interval, by which its expiry is known.
constexpr int kZoomBurstMs = 250;

// The command a wheel event of `rotation` sends after the one of `lastRotation`,
// or none when it repeats it. Whenever a command is sent, the caller remembers
// `rotation` and (re)starts the burst timer.
std::optional<ZoomCommand> WheelZoomCommand(int rotation, int lastRotation);
