#pragma once
// PTZ motions of the first camera of the camera table. Each starts or stops
// an axis; the camera keeps moving until a stop for that axis is sent. With an
// empty camera table they send nothing.

void PTZUpLeft();
void PTZUp();
void PTZUpRight();
void PTZLeft();
void PTZRight();
void PTZDownLeft();
void PTZDown();
void PTZDownRight();
void PTZZoomIn();
void PTZZoomOut();

// Stops the axes whose flags are set, in the order pan, tilt, zoom.
void PTZStop(bool pan, bool tilt, bool zoom);
