/*
 * qsapi.h - the video server client library's C interface.
 *
 * Threading
 *   Every function is called from the viewer's GUI thread. The event
 *   callback registered with QSAPI_SetCallback is called on that thread
 *   only: from the GUI thread's event processing or from within a library
 *   call that the GUI thread made, never from a thread of the library's own.
 *   The callback may therefore touch GUI state directly. It must not call
 *   QSAPI_Close or QSAPI_Cleanup for the handle that delivers the event.
 *
 * Ownership and lifetimes
 *   The library keeps no pointer that a caller passes: camera-id arrays,
 *   start and end times, strings and buffers are read or written during the
 *   call only. An event's data pointer is valid during the callback only.
 *   The version text of QSAPI_GetVersion is static and owned by the library.
 *   A handle lives from QSAPI_Init until QSAPI_Close or QSAPI_Cleanup; any
 *   call with a handle that is not live gives the failure result.
 *
 * Results
 *   Functions returning int return 0 on success and non-zero on failure,
 *   unless their comment says they return a value.
 *
 * Lost connections
 *   A connection that ends after a successful login is reported as video
 *   loss (type 5, value 1) of the cameras streamed live. The library then
 *   reconnects by itself with a growing delay, logs in again, streams the
 *   same cameras again and reports their restoration (type 5, value 0).
 *   Calls that need the server fail meanwhile, within their time limit.
 */
#ifndef QSAPI_H
#define QSAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An opaque, non-zero handle of one library session; 0 is "none". */
typedef uint32_t QSAPI_HANDLE;

/* A window, both the parent the caller hands to QSAPI_CreateWindow and the
 * video window it returns. On this platform it is a wxWindow* in disguise:
 * the caller must be a wxWidgets program built with the same wx build and
 * C++ runtime as the library, and run wx's event loop on the thread that
 * calls the library. C code passes it on and never looks inside. */
typedef struct QSAPI_Window* QSAPI_HWND;

enum {
  QSAPI_DEFAULT_PORT = 22609,
  /* Message number the viewer passes to QSAPI_CreateWindow: the library may
   * use it to ask the viewer for an immediate poll. */
  QSAPI_POLL_REQUEST_MESSAGE = 1024,
  QSAPI_CAMERA_NAME_SIZE = 32,
  /* Speeds are hundredths of normal: 100 forward, -100 reverse, 0 paused.
   * The largest magnitude the library accepts; larger values are refused. */
  QSAPI_MAX_PLAY_SPEED = 25600
};

/* Failures of QSAPI_SaveDibMulti. */
enum { QSAPI_SAVE_NO_PICTURE = 1, QSAPI_SAVE_NOT_WRITTEN = 2 };

/* Event types passed as the callback's first argument. */
enum {
  QSAPI_EVENT_VIDEO_LOSS = 5,      /* value != 0: lost, 0: restored */
  QSAPI_EVENT_LIVE_FRAME = 8,      /* a live frame with its time in seconds */
  QSAPI_EVENT_SEARCH_FRAME = 9,    /* a downloaded search frame */
  QSAPI_EVENT_PLAYBACK_FRAME = 12  /* a frame shown in playback, with ms */
};

/* Event records, little-endian, in the library's memory. */
typedef struct {
  int32_t cameraId;
} QSAPI_VideoLossEvent;

typedef struct {
  int32_t cameraId;
  int32_t seconds; /* since 1970-01-01 00:00 UTC */
} QSAPI_LiveFrameEvent;

typedef struct {
  int32_t cameraId;
} QSAPI_SearchFrameEvent;

typedef struct {
  int32_t cameraId;
  int32_t seconds;
  uint16_t milliseconds;
} QSAPI_PlaybackFrameEvent;

/* Event callback: type, value, pointer to the event record, an opaque value
 * the viewer does not read. Returns 0. */
typedef int (*QSAPI_EventCallback)(int32_t type, int32_t value, const void* data,
                                   intptr_t reserved);

QSAPI_HANDLE QSAPI_Init(void);
int QSAPI_Close(QSAPI_HANDLE handle);
int QSAPI_Cleanup(QSAPI_HANDLE handle);
int QSAPI_SetCallback(QSAPI_HANDLE handle, QSAPI_EventCallback callback);
int QSAPI_Open(QSAPI_HANDLE handle, const char* server, int port);
int QSAPI_Login(QSAPI_HANDLE handle, const char* user, const char* password);
/* Creates the video window as a child of parent; returns it, or null. */
QSAPI_HWND QSAPI_CreateWindow(QSAPI_HANDLE handle, QSAPI_HWND parent, int message);

/* Returns the server's id of the host's camera number, or -1. */
int QSAPI_GetCameraId(QSAPI_HANDLE handle, int cameraNumber);
/* Always leaves a terminated name (possibly empty) of at most size - 1
 * characters in buffer when size > 0. */
int QSAPI_GetCameraName(QSAPI_HANDLE handle, int cameraId, char* buffer, int size);
/* Returns non-zero for a PTZ camera. */
int QSAPI_IsPTZEnabled(QSAPI_HANDLE handle, int cameraId);
/* Returns the number of presets. */
int QSAPI_NumPTZPresets(QSAPI_HANDLE handle, int cameraId);
/* Returns the id of the preset at presetIndex (from 0), or -1. */
int QSAPI_GetPTZPresetId(QSAPI_HANDLE handle, int cameraId, int presetIndex);
int QSAPI_PTZGotoPreset(QSAPI_HANDLE handle, int cameraId, int presetId);
/* value +1 turns the camera right (pan) or up (tilt), or zooms in, so the
 * picture's content slides left, slides down or grows; -1 is the other way;
 * 0 stops the axis. An axis keeps moving until it is stopped. */
int QSAPI_PTZPan(QSAPI_HANDLE handle, int cameraId, int value);
int QSAPI_PTZTilt(QSAPI_HANDLE handle, int cameraId, int value);
int QSAPI_PTZZoom(QSAPI_HANDLE handle, int cameraId, int value);

/* Live video of count cameras; (NULL, 0) stops all video. */
int QSAPI_StreamMultiCamera(QSAPI_HANDLE handle, const int* cameraIds, int count);
/* Searches [*start, *end] (seconds since 1970 UTC) of count cameras; returns
 * the number of frames the search will download, or -1. */
int QSAPI_SearchMultiCamera(QSAPI_HANDLE handle, const int* cameraIds, int count,
                            const int32_t* start, const int32_t* end);
/* speed in hundredths of normal, |speed| <= QSAPI_MAX_PLAY_SPEED. Playback
 * settings hold across searches: they may be given before the search. */
int QSAPI_SetPlaySpeed(QSAPI_HANDLE handle, int speed);
/* Returns the current frame index (from 0) of the last search, or -1. */
int QSAPI_GetFrame(QSAPI_HANDLE handle);
/* Shows frame `frame` of the last search (at once, or when it has been
 * downloaded); refused past the search's total. */
int QSAPI_SetFrame(QSAPI_HANDLE handle, int frame);
/* Writes the shown picture, scaled to width x height, as a BMP file.
 * Returns 0; QSAPI_SAVE_NO_PICTURE when no video is shown (no connection,
 * no video window); QSAPI_SAVE_NOT_WRITTEN when the file could not be
 * written, errno then telling why; -1 for a missing path or a size <= 0. */
int QSAPI_SaveDibMulti(QSAPI_HANDLE handle, const char* path, int width, int height);

/* The library's version text; static, never freed. */
const char* QSAPI_GetVersion(void);

#ifdef __cplusplus
}
#endif

#endif
