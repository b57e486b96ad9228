#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "clientlib/qsapi.h"

namespace {

int Noop(int32_t, int32_t, const void*, intptr_t) { return 0; }

TEST(QsapiHandles, InitGivesDistinctNonZeroHandlesThatCloseReleases) {
    std::set<QSAPI_HANDLE> handles;
    for (int i = 0; i < 5; ++i) handles.insert(QSAPI_Init());
    EXPECT_EQ(handles.size(), 5u);
    EXPECT_EQ(handles.count(0), 0u);

    const QSAPI_HANDLE h = *handles.begin();
    EXPECT_EQ(QSAPI_SetCallback(h, Noop), 0);
    EXPECT_EQ(QSAPI_Close(h), 0);
    EXPECT_NE(QSAPI_SetCallback(h, Noop), 0) << "a closed handle is not live";
    EXPECT_NE(QSAPI_Close(h), 0) << "a handle is released once";
    EXPECT_NE(QSAPI_Init(), h) << "a closed handle is not handed out again";
    EXPECT_EQ(QSAPI_Cleanup(*handles.rbegin()), 0);
    EXPECT_NE(QSAPI_Cleanup(0), 0);
}

TEST(QsapiVersion, IsAStaticText) {
    const char* version = QSAPI_GetVersion();
    ASSERT_NE(version, nullptr);
    EXPECT_NE(std::strlen(version), 0u);
    EXPECT_EQ(version, QSAPI_GetVersion());
}

// Without a server connection every server operation reports failure.
TEST(QsapiServerOperations, ReportFailureWithoutAServer) {
    const QSAPI_HANDLE h = QSAPI_Init();
    const int ids[] = {1, 2};
    const int32_t start = 0, end = 60;
    char name[QSAPI_CAMERA_NAME_SIZE];
    std::memset(name, 'x', sizeof name);

    EXPECT_NE(QSAPI_Open(h, "127.0.0.1", QSAPI_DEFAULT_PORT), 0);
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
    EXPECT_NE(QSAPI_SetPlaySpeed(h, 100), 0);
    EXPECT_EQ(QSAPI_GetFrame(h), -1);
    EXPECT_NE(QSAPI_SetFrame(h, 0), 0);
    EXPECT_NE(QSAPI_SaveDibMulti(h, "/nonexistent/x.bmp", 10, 10), 0);
    QSAPI_Cleanup(h);
}

}  // namespace
