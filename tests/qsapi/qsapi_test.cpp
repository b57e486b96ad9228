// The C interface without a server: handles, version, argument checks and
// the failure results of a handle that is not connected.
#include "clientlib/qsapi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

// A callback that does nothing and returns 0. It exists only so that SetCallback gets a non-null
// function, because a null one is refused.
int Noop(int32_t, int32_t, const void*, intptr_t) {
    return 0;
}

TEST(QsapiHandles, InitGivesDistinctNonZeroHandlesThatCloseReleases) {
    std::set<QSAPI_HANDLE> handles;
    // Five handles go into a set, which drops duplicates. A size of 5 shows each Init gave a
    // distinct handle, and a count of 0 for zero shows that 0 was never handed out.
    for (int i = 0; i < 5; ++i) handles.insert(QSAPI_Init());
    EXPECT_EQ(handles.size(), 5u);
    EXPECT_EQ(handles.count(0), 0u);

    // The smallest handle is used for the close checks. Every other handle is released with
    // Cleanup at the end.
    const QSAPI_HANDLE h = *handles.begin();
    EXPECT_EQ(QSAPI_SetCallback(h, Noop), 0);
    EXPECT_EQ(QSAPI_Close(h), 0);
    EXPECT_NE(QSAPI_SetCallback(h, Noop), 0) << "a closed handle is not live";
    EXPECT_NE(QSAPI_Close(h), 0) << "a handle is released once";
    EXPECT_NE(QSAPI_Init(), h) << "a closed handle is not handed out again";
    for (QSAPI_HANDLE other : handles) {
        if (other == h) continue;
        EXPECT_EQ(QSAPI_Cleanup(other), 0);
    }
    // Cleanup of 0 fails, since 0 is never a live handle.
    EXPECT_NE(QSAPI_Cleanup(0), 0);
}

// The text carries the version the build gave the library (its soname too).
TEST(QsapiVersion, IsAStaticTextOfTheBuiltVersion) {
    const char* version = QSAPI_GetVersion();
    ASSERT_NE(version, nullptr);
    // The adjacent literals join at compile time, so the expected text is "qsapi " followed by the
    // build's version macro.
    EXPECT_STREQ(version, "qsapi " QSAPI_BUILT_VERSION);
    // This compares pointers, not text. Two calls give the same address, so the text is not built
    // anew on each call.
    EXPECT_EQ(version, QSAPI_GetVersion());
}

// A handle that is not connected, and one that is not live at all, give
// every server operation's failure result; bad arguments are refused.
TEST(QsapiWithoutServer, ServerOperationsFailAndArgumentsAreChecked) {
    const QSAPI_HANDLE live = QSAPI_Init();
    // This handle was live once and is then released, so it stands for the "not live" case.
    const QSAPI_HANDLE closed = QSAPI_Init();
    QSAPI_Close(closed);
    const int ids[] = {1, 2};
    const int32_t start = 0, end = 60;
    for (QSAPI_HANDLE h : {live, closed}) {
        SCOPED_TRACE(h == live ? "not connected" : "not live");
        char name[QSAPI_CAMERA_NAME_SIZE];
        // The buffer is filled with 'x' and no terminator. The STREQ below passes only if the
        // failing call wrote a terminator at the start of the buffer.
        std::memset(name, 'x', sizeof name);
        EXPECT_NE(QSAPI_Login(h, "user", "password"), 0);
        EXPECT_EQ(QSAPI_CreateWindow(h, nullptr, QSAPI_POLL_REQUEST_MESSAGE), nullptr);
        EXPECT_EQ(QSAPI_GetCameraId(h, 1), -1);
        EXPECT_NE(QSAPI_GetCameraName(h, 1, name, sizeof name), 0);
        EXPECT_STREQ(name, "") << "the name is always left terminated";
        EXPECT_EQ(QSAPI_IsPTZEnabled(h, 1), 0);
        EXPECT_EQ(QSAPI_NumPTZPresets(h, 1), 0);
        EXPECT_EQ(QSAPI_GetPTZPresetId(h, 1, 0), -1);
        EXPECT_NE(QSAPI_PTZGotoPreset(h, 1, 1), 0);
        EXPECT_NE(QSAPI_PTZPan(h, 1, 1), 0);
        EXPECT_NE(QSAPI_PTZTilt(h, 1, 1), 0);
        EXPECT_NE(QSAPI_PTZZoom(h, 1, 1), 0);
        EXPECT_NE(QSAPI_StreamMultiCamera(h, ids, 2), 0);
        EXPECT_EQ(QSAPI_SearchMultiCamera(h, ids, 2, &start, &end), -1);
        EXPECT_EQ(QSAPI_GetFrame(h), -1) << "no search yet";
        // Without a window, SaveDibMulti gives its own no-picture result rather than a plain
        // nonzero failure.
        EXPECT_EQ(QSAPI_SaveDibMulti(h, "/tmp/x.bmp", 10, 10), QSAPI_SAVE_NO_PICTURE)
            << "no window";
    }
    // A closed handle is refused here, while the live one below is accepted even without a
    // connection.
    EXPECT_NE(QSAPI_SetPlaySpeed(closed, 100), 0);

    // Playback settings are the library's own and hold before any search.
    EXPECT_EQ(QSAPI_SetPlaySpeed(live, 100), 0);
    // A negative speed down to minus the maximum is accepted, and one past the maximum is refused.
    EXPECT_EQ(QSAPI_SetPlaySpeed(live, -QSAPI_MAX_PLAY_SPEED), 0);
    EXPECT_NE(QSAPI_SetPlaySpeed(live, QSAPI_MAX_PLAY_SPEED + 1), 0);
    EXPECT_NE(QSAPI_SetFrame(live, -1), 0);

    EXPECT_NE(QSAPI_Open(live, nullptr, QSAPI_DEFAULT_PORT), 0);
    EXPECT_NE(QSAPI_Open(live, "127.0.0.1", 0), 0);
    // 70000 lies above the largest TCP port, 65535, so it is refused like port 0.
    EXPECT_NE(QSAPI_Open(live, "127.0.0.1", 70000), 0);
    EXPECT_NE(QSAPI_Login(live, nullptr, "x"), 0);
    EXPECT_NE(QSAPI_GetCameraName(live, 1, nullptr, 32), 0);
    EXPECT_NE(QSAPI_PTZPan(live, 1, 2), 0) << "only -1, 0 and +1";
    EXPECT_NE(QSAPI_StreamMultiCamera(live, nullptr, 2), 0);
    EXPECT_NE(QSAPI_StreamMultiCamera(live, ids, -1), 0);
    // A null start time makes the search give -1, its failure value, rather than a nonzero code.
    EXPECT_EQ(QSAPI_SearchMultiCamera(live, ids, 2, nullptr, &end), -1);
    EXPECT_NE(QSAPI_SaveDibMulti(live, nullptr, 10, 10), 0);
    EXPECT_NE(QSAPI_SetCallback(live, nullptr), 0);
    QSAPI_Cleanup(live);
}

}  // namespace
