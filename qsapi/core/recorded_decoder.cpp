#include "qsapi/core/recorded_decoder.h"

namespace qsapi {

RecordedDecoder::RecordedDecoder(const FrameStore& frames, size_t cacheBytes)
    : m_frames(frames), m_cache(cacheBytes) {}

void RecordedDecoder::Clear() {
    m_planner.Clear();
    m_cache.Clear();
    m_cameras.clear();
}

void RecordedDecoder::SetStream(int32_t cameraId, qs::proto::Codec codec,
                                std::vector<uint8_t> config) {
    std::unique_ptr<Camera>& camera = m_cameras[cameraId];
    if (!camera) camera = std::make_unique<Camera>();
    const Stream* last = camera->streams.empty() ? nullptr : &camera->streams.back();
    if (last && last->codec == codec && last->config == config) return;
    camera->streams.push_back({m_frames.Count(), codec, std::move(config)});
}

void RecordedDecoder::Add(int index, bool keyframe) {
    if (index < 0 || index >= m_frames.Count()) return;
    const int32_t cameraId = m_frames.At(index).cameraId;
    if (Decodes(cameraId)) m_planner.Add(index, cameraId, keyframe);
}

const Image* RecordedDecoder::Picture(int index, int width, int height) {
    if (index < 0 || index >= m_frames.Count() || width <= 0 || height <= 0) return nullptr;
    if (const Image* cached = m_cache.Find(index, width, height)) return cached;
    const int32_t cameraId = m_frames.At(index).cameraId;
    const auto found = m_cameras.find(cameraId);
    if (found == m_cameras.end()) return nullptr;
    Camera& camera = *found->second;
    const DecodePlanner::Steps steps = m_planner.StepsTo(index, cameraId, camera.at);
    if (steps.frames.empty() || (steps.restart && !StartAt(camera, steps.frames.front())))
        return nullptr;
    if (!Run(camera, steps.frames, index, width, height)) return nullptr;
    if (const Image* cached = m_cache.Find(index, width, height)) return cached;
    return &m_shown;
}

bool RecordedDecoder::StartAt(Camera& camera, int index) {
    int stream = 0;
    while (stream + 1 < int(camera.streams.size()) &&
           camera.streams[stream + 1].firstIndex <= index)
        ++stream;
    camera.at = -1;
    if (stream == camera.configured) {
        camera.decoder.Restart();
        return true;
    }
    const Stream& s = camera.streams[size_t(stream)];
    const bool opened =
        camera.decoder.Configure(s.codec, s.config.data(), s.config.size()) == DecodeError::kNone;
    camera.configured = opened ? stream : -1;
    return opened;
}

bool RecordedDecoder::Run(Camera& camera, const std::vector<int>& frames, int shown, int width,
                          int height) {
    bool shownOut = false;
    const VideoDecoder::PictureReady keep = [&](int64_t tag) {
        Image picture;
        if (!camera.decoder.ScaleTo(width, height, picture)) return;
        if (tag == shown) {
            m_shown = picture;
            shownOut = true;
        }
        m_cache.Put(int(tag), std::move(picture));
    };
    for (const int index : frames) {
        camera.at = -1;
        if (!m_frames.Read(index, m_read)) return false;
        ++m_framesDecoded;
        const bool keyframe =
            m_planner.KeyframeAtOrBefore(index, m_frames.At(index).cameraId) == index;
        if (camera.decoder.Decode(m_read.data(), m_read.size(), keyframe, index, keep) !=
            DecodeError::kNone)
            return false;
        camera.at = index;
    }
    // Pictures held back for reordering come out when the decoder is drained.
    if (!shownOut) {
        camera.decoder.Drain(keep);
        camera.at = -1;
    }
    return shownOut;
}

}  // namespace qsapi
