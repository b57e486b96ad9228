// The sources' plain parts: source strings and their redaction, the retry
// delays, and the readers of coded video.
#include <gtest/gtest.h>

#include <set>

#include "server/media/bitstream.h"
#include "server/media/retry_policy.h"
#include "server/media/source_url.h"

namespace qs::server {
namespace {

using std::chrono::milliseconds;

TEST(SourceUrl, KindsCredentialsAndRedaction) {
    const struct {
        std::string source;
        SourceKind kind;
        bool credentials;
        std::string redacted;
    } cases[] = {
        {"synthetic", SourceKind::kSynthetic, false, "synthetic"},
        {"rtsp://user:pass@host/x", SourceKind::kRtsp, true, "rtsp://host/x"},
        {"RTSP://user@host:554/x?y=1", SourceKind::kRtsp, true, "RTSP://host:554/x?y=1"},
        {"rtsp://u:p@ss:w@rd@10.0.0.9", SourceKind::kRtsp, true, "rtsp://10.0.0.9"},
        {"rtsp://host/a@b", SourceKind::kRtsp, false, "rtsp://host/a@b"},
        {"http://admin:admin@cam.local/video.mjpg", SourceKind::kHttp, true,
         "http://cam.local/video.mjpg"},
        {"https://cam/video?password=x", SourceKind::kHttp, false, "https://cam/video?password=x"},
        {"/srv/video/a@b.mp4", SourceKind::kFile, false, "/srv/video/a@b.mp4"},
        {"lobby.mkv", SourceKind::kFile, false, "lobby.mkv"},
        {"ftp://u:p@host/x", SourceKind::kUnknown, true, "ftp://host/x"},
        {"", SourceKind::kUnknown, false, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.source);
        EXPECT_EQ(KindOfSource(k.source), k.kind);
        EXPECT_EQ(HasCredentials(k.source), k.credentials);
        EXPECT_EQ(RedactedSource(k.source), k.redacted);
    }
    EXPECT_EQ(RedactUrlsIn("Opening 'rtsp://u:pw@h/x' then http://a:b@c:80 failed"),
              "Opening 'rtsp://h/x' then http://c:80 failed");
}

TEST(RetryPolicy, DoublesToTheCapAndStartsOverAfterAHealthyRun) {
    const RetryParams exact{milliseconds(500), milliseconds(30000), 0.0, milliseconds(60000)};
    RetryPolicy policy(exact, 1);
    const struct {
        milliseconds ran_for;
        milliseconds delay;
    } steps[] = {
        {milliseconds(0), milliseconds(500)},      {milliseconds(0), milliseconds(1000)},
        {milliseconds(59999), milliseconds(2000)}, {milliseconds(0), milliseconds(4000)},
        {milliseconds(0), milliseconds(8000)},     {milliseconds(0), milliseconds(16000)},
        {milliseconds(0), milliseconds(30000)},    {milliseconds(0), milliseconds(30000)},
        {milliseconds(60000), milliseconds(500)},  {milliseconds(10), milliseconds(1000)},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE("retry " + std::to_string(i));
        EXPECT_EQ(policy.NextDelay(steps[i].ran_for), steps[i].delay);
    }
}

TEST(RetryPolicy, JitterStaysInItsBandAndFollowsTheSeed) {
    const RetryParams params{milliseconds(1000), milliseconds(8000), 0.2, milliseconds(60000)};
    RetryPolicy a(params, 7), b(params, 7), c(params, 8);
    std::set<int64_t> seen;
    bool seeds_differ = false;
    int64_t base = 1000;
    for (int i = 0; i < 20; ++i) {
        const int64_t da = a.NextDelay(milliseconds(0)).count();
        EXPECT_EQ(b.NextDelay(milliseconds(0)).count(), da) << "one seed, one sequence";
        seeds_differ |= c.NextDelay(milliseconds(0)).count() != da;
        EXPECT_GE(da, base * 8 / 10 - 1);
        EXPECT_LE(da, base * 12 / 10);
        seen.insert(da);
        base = std::min<int64_t>(base * 2, 8000);
    }
    EXPECT_TRUE(seeds_differ);
    EXPECT_GT(seen.size(), 10u) << "the delays are spread, not fixed";
}

TEST(Bitstream, ParameterSetsOfAnAccessUnit) {
    // H.264: AUD, SPS, PPS (three-byte start code), SEI, IDR slice.
    const proto::Bytes h264 = {0,    0,    0,    1, 0x09, 0xf0, 0,    0,    0,    1,
                               0x67, 0x42, 0x00, 0, 0,    1,    0x68, 0xce, 0,    0,
                               1,    0x06, 0x05, 0, 0,    0,    1,    0x65, 0x88, 0x84};
    EXPECT_EQ(AnnexBParameterSets(proto::Codec::kH264, h264),
              (proto::Bytes{0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xce}));
    EXPECT_TRUE(HasSequenceParameterSet(proto::Codec::kH264, h264));
    // H.265: VPS (32), SPS (33), PPS (34), IDR_W_RADL (19).
    const proto::Bytes h265 = {0, 0, 0, 1, 0x40, 0x01, 0x0c, 0, 0, 0, 1, 0x42, 0x01, 0x01,
                               0, 0, 0, 1, 0x44, 0x01, 0xc1, 0, 0, 0, 1, 0x26, 0x01, 0xaf};
    EXPECT_EQ(AnnexBParameterSets(proto::Codec::kH265, h265),
              proto::Bytes(h265.begin(), h265.begin() + 21));
    const proto::Bytes slice_only(h265.begin() + 21, h265.end());
    EXPECT_FALSE(HasSequenceParameterSet(proto::Codec::kH265, slice_only));
    EXPECT_TRUE(AnnexBParameterSets(proto::Codec::kH265, slice_only).empty());
    EXPECT_TRUE(AnnexBParameterSets(proto::Codec::kJpeg, h264).empty());
}

TEST(Bitstream, JpegPictureSize) {
    // SOI, APP0 (length 4), DHT (length 4), SOF0 of 640x360, then SOS.
    const proto::Bytes jpeg = {0xff, 0xd8, 0xff, 0xe0, 0,    4,    0, 0,    0xff, 0xc4,
                               0,    4,    0,    0,    0xff, 0xc0, 0, 11,   8,    0x01,
                               0x68, 0x02, 0x80, 1,    1,    0x11, 0, 0xff, 0xda};
    const std::optional<PictureSize> size = JpegPictureSize(jpeg);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 640);
    EXPECT_EQ(size->height, 360);
    EXPECT_FALSE(JpegPictureSize(proto::Bytes{0xff, 0xd8, 0xff, 0xda, 0, 2}));
    EXPECT_FALSE(JpegPictureSize(proto::Bytes{0x89, 'P', 'N', 'G'}));
}

}  // namespace
}  // namespace qs::server
