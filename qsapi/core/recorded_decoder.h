#pragma once
// A search's H.264 and H.265 frames shown in any order, for stepping and
// playing either way: each camera has a decoder, the planner says which
// frames it decodes, and the pictures of the keyframe interval stay cached
// at the size they are shown.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "proto/messages.h"
#include "qsapi/core/decoded_cache.h"
#include "qsapi/core/frame_store.h"
#include "qsapi/core/image.h"
#include "qsapi/core/video_decoder.h"

namespace qsapi {

class RecordedDecoder {
public:
    explicit RecordedDecoder(const FrameStore& frames, size_t cacheBytes = kDecodedCacheBytes);

    // A new search: forgets every camera's stream and every picture.
    void Clear();
    // The camera's stream from the store's next frame on: its codec (H.264
    // or H.265), picture size and parameter sets in Annex B.
    void SetStream(int32_t cameraId, qs::proto::Codec codec, int width, int height,
                   std::vector<uint8_t> config);
    // Whether the camera's frames are decoded here: it has a stream.
    bool Decodes(int32_t cameraId) const { return m_cameras.count(cameraId) != 0; }
    // The store's frame `index`, just appended, of a camera decoded here.
    void Add(int index, bool keyframe);

    // Frame `index`'s picture at width x height: cached, or decoded with the
    // frames before it that it needs. Null when it cannot be decoded.
    std::shared_ptr<const Image> Picture(int index, int width, int height);

    // The picture size of the stream that frame `index` came in; 0 x 0 for
    // none or not known.
    JpegInfo StreamSize(int index) const;

    // How many frames went through a decoder, for watching the cost.
    int64_t FramesDecoded() const { return m_framesDecoded; }
    const DecodedCache& Cache() const { return m_cache; }

private:
    struct Stream {
        int firstIndex;
        qs::proto::Codec codec;
        JpegInfo size;
        std::vector<uint8_t> config;
    };
    struct Camera {
        std::vector<Stream> streams;  // by first frame
        VideoDecoder decoder;
        PictureScaler scaler;
        int configured = -1;  // the stream the decoder has
        int at = -1;          // the frame it decoded last
    };
    // The camera's stream that frame `index` came in; -1 for none.
    static int StreamAt(const Camera& camera, int index);
    // Readies the camera's decoder for the keyframe at `index`.
    bool StartAt(Camera& camera, int index);
    // Decodes the steps, caching each picture; frame `shown`'s picture, or
    // null when it did not come out.
    std::shared_ptr<const Image> Run(Camera& camera, const std::vector<int>& frames, int shown,
                                     int width, int height);

    const FrameStore& m_frames;
    DecodePlanner m_planner;
    DecodedCache m_cache;
    std::map<int32_t, std::unique_ptr<Camera>> m_cameras;
    std::vector<uint8_t> m_read;
    int64_t m_framesDecoded = 0;
};

}  // namespace qsapi
