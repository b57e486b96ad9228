/*
 * Keeps one decoder per camera, with the list of streams that camera announced, and turns a frame
 * index into a picture at a requested size. SetStream records a new stream only when codec, size
 * or parameter sets change, and Add hands each appended frame of a known camera to the planner.
 * Picture looks in the cache first. Otherwise it asks the planner which frames to decode, counting
 * from where the camera's decoder stands, and readies the decoder when those steps start over at a
 * keyframe. It then runs the steps, caching every picture that comes out.
 */
#include "qsapi/core/recorded_decoder.h"

namespace qsapi {

RecordedDecoder::RecordedDecoder(const FrameStore& frames, size_t cacheBytes)
    : m_frames(frames), m_cache(cacheBytes) {}

void RecordedDecoder::Clear() {
    m_planner.Clear();
    m_cache.Clear();
    m_cameras.clear();
}

void RecordedDecoder::SetStream(int32_t cameraId, qs::proto::Codec codec, int width, int height,
                                std::vector<uint8_t> config) {
    // operator[] inserts an empty slot for a camera seen for the first time, so Decodes is true
    // for it from its first stream on.
    std::unique_ptr<Camera>& camera = m_cameras[cameraId];
    if (!camera) camera = std::make_unique<Camera>();
    const Stream* last = camera->streams.empty() ? nullptr : &camera->streams.back();
    const JpegInfo size{width, height};
    // A repeated config adds no stream, so StreamAt keeps returning the earlier stream and StartAt
    // does not configure the decoder again.
    if (last && last->codec == codec && last->size.width == width && last->size.height == height &&
        last->config == config)
        return;
    // The stream applies from the store's next index: a config that arrives when Count is 42
    // covers frames 42 onwards.
    camera->streams.push_back({m_frames.Count(), codec, size, std::move(config)});
}

void RecordedDecoder::Add(int index, bool keyframe) {
    if (index < 0 || index >= m_frames.Count()) return;
    const int32_t cameraId = m_frames.At(index).cameraId;
    if (Decodes(cameraId)) m_planner.Add(index, cameraId, keyframe);
}

std::shared_ptr<const Image> RecordedDecoder::Picture(int index, int width, int height) {
    if (index < 0 || index >= m_frames.Count() || width <= 0 || height <= 0) return nullptr;
    if (auto cached = m_cache.Find(index, width, height)) return cached;
    const int32_t cameraId = m_frames.At(index).cameraId;
    const auto found = m_cameras.find(cameraId);
    if (found == m_cameras.end()) return nullptr;
    Camera& camera = *found->second;
    // camera.at lets the planner continue from the frame decoded last rather than going back to a
    // keyframe.
    const DecodePlanner::Steps steps = m_planner.StepsTo(index, cameraId, camera.at);
    if (steps.frames.empty() || (steps.restart && !StartAt(camera, steps.frames.front())))
        return nullptr;
    return Run(camera, steps.frames, index, width, height);
}

JpegInfo RecordedDecoder::StreamSize(int index) const {
    if (index < 0 || index >= m_frames.Count()) return {};
    const auto found = m_cameras.find(m_frames.At(index).cameraId);
    if (found == m_cameras.end()) return {};
    const int stream = StreamAt(*found->second, index);
    return stream < 0 ? JpegInfo{} : found->second->streams[size_t(stream)].size;
}

// Streams are appended in firstIndex order, so the scan stops at the last one starting at or
// before index. With streams at 10 and 42, index 41 gives 0, index 42 gives 1 and index 5 gives
// -1.
int RecordedDecoder::StreamAt(const Camera& camera, int index) {
    int stream = -1;
    while (stream + 1 < int(camera.streams.size()) &&
           camera.streams[size_t(stream + 1)].firstIndex <= index)
        ++stream;
    return stream;
}

bool RecordedDecoder::StartAt(Camera& camera, int index) {
    const int stream = StreamAt(camera, index);
    // Cleared first, so that if configuring fails the planner does not treat the decoder as still
    // positioned.
    camera.at = -1;
    if (stream < 0) return false;
    if (stream == camera.configured) {
        camera.decoder.Restart();
        return true;
    }
    const Stream& s = camera.streams[size_t(stream)];
    const bool opened =
        camera.decoder.Configure(s.codec, s.config.data(), s.config.size()) == DecodeError::kNone;
    // On failure configured becomes -1, so the next StartAt tries Configure again instead of only
    // restarting.
    camera.configured = opened ? stream : -1;
    return opened;
}

std::shared_ptr<const Image> RecordedDecoder::Run(Camera& camera, const std::vector<int>& frames,
                                                  int shown, int width, int height) {
    std::shared_ptr<const Image> shownPicture;
    // The tag is the frame index passed to Decode, so every picture the decoder yields, including
    // reference frames on the way, is scaled and cached under its own index. A picture that cannot
    // be scaled is dropped.
    const VideoDecoder::PictureReady keep = [&](int64_t tag) {
        auto picture = std::make_shared<Image>();
        if (!ScalePicture(camera.scaler, *camera.decoder.LatestPicture(), width, height, *picture))
            return;
        if (tag == shown) shownPicture = picture;
        m_cache.Put(int(tag), std::move(picture));
    };
    for (const int index : frames) {
        // Cleared while a frame is in flight, so a failed read or decode leaves the position
        // unknown.
        camera.at = -1;
        if (!m_frames.Read(index, m_read)) return nullptr;
        ++m_framesDecoded;
        // A frame counts as a keyframe when the planner's latest keyframe at or before it is the
        // frame itself.
        const bool keyframe =
            m_planner.KeyframeAtOrBefore(index, m_frames.At(index).cameraId) == index;
        if (camera.decoder.Decode(m_read.data(), m_read.size(), keyframe, index, keep) !=
            DecodeError::kNone)
            return nullptr;
        camera.at = index;
    }
    // Pictures held back for reordering come out when the decoder is drained.
    if (!shownPicture) {
        // Draining ends the decoder's sequence, so the next Picture has to restart from a
        // keyframe.
        camera.decoder.Drain(keep);
        camera.at = -1;
    }
    return shownPicture;
}

}  // namespace qsapi
