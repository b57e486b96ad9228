#include "ui/ptz_commands.h"

#include "clientlib/qsapi.h"
#include "intake/connection_state.h"

namespace {

using AxisCall = int (*)(QSAPI_HANDLE, int, int);

// A zoom stop may come from the zoom timer after a poll emptied the table;
// then there is no camera to send to.
void Send(AxisCall call, int value) {
    const ConnectionState& connection = Connection();
    if (connection.cameraTable.empty()) return;
    call(connection.serverHandle, connection.cameraTable.front().cameraId, value);
}

}  // namespace

void PTZUpLeft() {
    Send(QSAPI_PTZPan, -1);
    Send(QSAPI_PTZTilt, 1);
}

void PTZUp() {
    Send(QSAPI_PTZTilt, 1);
}

void PTZUpRight() {
    Send(QSAPI_PTZPan, 1);
    Send(QSAPI_PTZTilt, 1);
}

void PTZLeft() {
    Send(QSAPI_PTZPan, -1);
}

void PTZRight() {
    Send(QSAPI_PTZPan, 1);
}

void PTZDownLeft() {
    Send(QSAPI_PTZPan, -1);
    Send(QSAPI_PTZTilt, -1);
}

void PTZDown() {
    Send(QSAPI_PTZTilt, -1);
}

void PTZDownRight() {
    Send(QSAPI_PTZPan, 1);
    Send(QSAPI_PTZTilt, -1);
}

void PTZZoomIn() {
    Send(QSAPI_PTZZoom, 1);
}

void PTZZoomOut() {
    Send(QSAPI_PTZZoom, -1);
}

void PTZStop(bool pan, bool tilt, bool zoom) {
    if (pan) Send(QSAPI_PTZPan, 0);
    if (tilt) Send(QSAPI_PTZTilt, 0);
    if (zoom) Send(QSAPI_PTZZoom, 0);
}
