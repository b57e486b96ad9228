/*
 * Drives OnServerEvent with each event type against a reset ConnectionState and a RecordingView
 * that keeps the text written to each status field. The connection holds cameras 101, 102 and 103
 * in rows 0 to 2. Tests then check the shared frame count, each row's firstFrame and lastFrame,
 * and the field text. SetUp installs the view with SetEventView before any event, and TearDown
 * releases it, so every test starts with four empty fields. UseUtc fixes the time zone so
 * formatted times do not depend on the machine, and resetting the fake empties its recorded calls.
 */
#include "intake/server_events.h"

#include <gtest/gtest.h>

#include "fake_qsapi.h"
#include "utc.h"
#include "intake/connection_state.h"

namespace {

class RecordingView : public EventView {
public:
    int StatusFieldCount() const override { return static_cast<int>(fields.size()); }
    // Writes by index, so the code under test must keep field below StatusFieldCount; the
    // duplicate-id test shrinks fields to one to check that it does.
    void SetStatusField(int field, const wxString& text) override { fields[field] = text.utf8_string(); }
    std::vector<std::string> fields;
};

class ServerEvents : public testing::Test {
protected:
    void SetUp() override {
        qstest::UseUtc();
        fake::Reset();
        // Replaces the shared connection wholesale so counters and rows from an earlier test do
        // not leak in.
        Connection() = ConnectionState{};
        Connection().serverHandle = 2;
        // Tests read cameraTable by row, so this order (101 in row 0, 102 in row 1, 103 in row 2)
        // is relied on below.
        for (int id : {101, 102, 103}) {
            CameraEntry e;
            e.cameraId = id;
            Connection().cameraTable.push_back(e);
        }
        m_view.fields.assign(4, "");
        SetEventView(&m_view);
    }
    void TearDown() override { ReleaseEventView(&m_view); }

    RecordingView m_view;
};

// Loss text goes to field 0 even though camera 103 sits in row 2; the second argument 1 reports
// the loss and 0 its end.
TEST_F(ServerEvents, VideoLossOfAnyCameraIsWrittenToFieldZero) {
    const QSAPI_VideoLossEvent loss{103};
    EXPECT_EQ(OnServerEvent(QSAPI_EVENT_VIDEO_LOSS, 1, &loss, 0), 0);
    EXPECT_EQ(m_view.fields[0], "Camera 103 loss\n");
    EXPECT_EQ(m_view.fields[2], "");
    OnServerEvent(QSAPI_EVENT_VIDEO_LOSS, 0, &loss, 0);
    EXPECT_EQ(m_view.fields[0], "Camera 103 restored\n");
    EXPECT_EQ(Connection().frameCount, 0);
}

TEST_F(ServerEvents, LiveFramesCountAndShowTheirTimeInTheirCamerasField) {
    // 1439214309 s after the epoch is 13:45:09 UTC on 10 August 2015.
    const QSAPI_LiveFrameEvent frame{102, 1439214309};
    OnServerEvent(QSAPI_EVENT_LIVE_FRAME, 0, &frame, 0);
    EXPECT_EQ(Connection().frameCount, 1);
    EXPECT_EQ(Connection().cameraTable[1].lastFrame, 1);
    EXPECT_EQ(Connection().cameraTable[1].firstFrame, 0) << "live frames never set the first frame";
    EXPECT_EQ(m_view.fields[1], "Camera 102 13:45:09");

    // Camera 999 has no row, so only the shared count moves.
    const QSAPI_LiveFrameEvent stranger{999, 1439214309};
    OnServerEvent(QSAPI_EVENT_LIVE_FRAME, 0, &stranger, 0);
    EXPECT_EQ(Connection().frameCount, 2) << "counted even for a camera not in the table";
}

// Sending the same search frame twice shows that firstFrame keeps its first value while lastFrame
// follows the later one.
TEST_F(ServerEvents, SearchFramesMarkFirstAndLastFrames) {
    const QSAPI_SearchFrameEvent frame{101};
    OnServerEvent(QSAPI_EVENT_SEARCH_FRAME, 0, &frame, 0);
    OnServerEvent(QSAPI_EVENT_SEARCH_FRAME, 0, &frame, 0);
    EXPECT_EQ(Connection().cameraTable[0].firstFrame, 1);
    EXPECT_EQ(Connection().cameraTable[0].lastFrame, 2);
    EXPECT_EQ(m_view.fields, std::vector<std::string>(4, "")) << "no text for search frames";
    EXPECT_EQ(fake::Calls(), std::vector<std::string>{}) << "no name fetched";
}

TEST_F(ServerEvents, PlaybackFramesShowMillisecondsAndCarryIntoSeconds) {
    // 1500 ms carries a whole second: 13:45:09 plus 1.500 s shows as 13:45:10.500, followed by the
    // date as month/day/year.
    const QSAPI_PlaybackFrameEvent frame{103, 1439214309, 1500};
    OnServerEvent(QSAPI_EVENT_PLAYBACK_FRAME, 0, &frame, 0);
    EXPECT_EQ(m_view.fields[2], "Camera 103 13:45:10.500 08/10/15");
    EXPECT_EQ(Connection().frameCount, 0);
    EXPECT_EQ(Connection().cameraTable[2].lastFrame, 0);
}

// Row 2 is renamed to 101, so id 101 now sits in rows 0 and 2, and only row 0 may be updated.
TEST_F(ServerEvents, OnlyTheFirstRowOfADuplicateIdAndOnlyExistingFields) {
    Connection().cameraTable[2].cameraId = 101;
    // With one field, row 0's live text fits, but the playback frame of camera 102 (row 1) has no
    // field and must not be written.
    m_view.fields.assign(1, "");
    const QSAPI_LiveFrameEvent frame{101, 0};
    OnServerEvent(QSAPI_EVENT_LIVE_FRAME, 0, &frame, 0);
    EXPECT_EQ(Connection().cameraTable[0].lastFrame, 1);
    EXPECT_EQ(Connection().cameraTable[2].lastFrame, 0);
    const QSAPI_PlaybackFrameEvent late{102, 0, 0};
    OnServerEvent(QSAPI_EVENT_PLAYBACK_FRAME, 0, &late, 0);
    EXPECT_EQ(m_view.fields, std::vector<std::string>{"Camera 101 00:00:00"})
        << "row 1 has no field yet: its text is dropped";
}

TEST_F(ServerEvents, OtherTypesChangeNothing) {
    const QSAPI_PlaybackFrameEvent any{101, 1, 1};
    // None of these types is handled, a negative one included; each must still return 0 and leave
    // counters, fields and the fake untouched.
    for (int type : {0, 6, 7, 10, 11, 13, -5}) {
        EXPECT_EQ(OnServerEvent(type, 1, &any, 0), 0);
    }
    EXPECT_EQ(Connection().frameCount, 0);
    EXPECT_EQ(m_view.fields, std::vector<std::string>(4, ""));
    EXPECT_TRUE(fake::Calls().empty());
}

TEST_F(ServerEvents, AnUnterminatedNameIsCutAtItsBuffer) {
    // The scripted name is 40 characters long, but only its first 31 reach the text.
    fake::script().cameraNames[101] = std::string(40, 'n');
    const QSAPI_VideoLossEvent loss{101};
    OnServerEvent(QSAPI_EVENT_VIDEO_LOSS, 1, &loss, 0);
    EXPECT_EQ(m_view.fields[0], std::string(31, 'n') + " loss\n");
}

}  // namespace
