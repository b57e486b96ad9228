#pragma once
// Playing a search's H.264 and H.265 frames in any order. A frame decodes
// only after every frame of its camera since the keyframe at or before it,
// so stepping back or playing backwards decodes a keyframe interval at once
// and keeps its pictures, at the size they are shown, for the frames before.
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "qsapi/core/image.h"

namespace qsapi {

// Pictures are kept up to a keyframe interval of 2 s at 25 fps, plus room,
// of pictures that together fill a 1280x720 window: the interval of every
// camera shown in tiles of that window.
constexpr size_t kCachedIntervalFrames = 2 * 25 + 10;
constexpr size_t kDecodedCacheBytes = kCachedIntervalFrames * 1280 * 720 * sizeof(uint32_t);

// Decoded pictures by frame index; beyond the byte bound the least recently
// used go first, which in reverse play are the frames needed last.
class DecodedCache {
public:
    explicit DecodedCache(size_t maxBytes = kDecodedCacheBytes) : m_maxBytes(maxBytes) {}

    void Clear();
    // Keeps `picture` as frame `index`'s, in place of any earlier one. One
    // larger than the whole bound is not kept.
    void Put(int index, std::shared_ptr<const Image> picture);
    // Frame `index`'s picture if it is kept at width x height, else null.
    std::shared_ptr<const Image> Find(int index, int width, int height);
    bool Contains(int index) const { return m_byIndex.count(index) != 0; }
    size_t Bytes() const { return m_bytes; }
    size_t MaxBytes() const { return m_maxBytes; }

private:
    struct Entry {
        int index;
        std::shared_ptr<const Image> picture;
    };
    void Remove(std::list<Entry>::iterator entry);

    size_t m_maxBytes;
    size_t m_bytes = 0;
    std::list<Entry> m_entries;  // most recently used first
    std::unordered_map<int, std::list<Entry>::iterator> m_byIndex;
};

// Which of a search's frames to decode, and in which order, to show one.
class DecodePlanner {
public:
    struct Steps {
        bool restart = false;     // the camera's decoder starts again at frames[0], a keyframe
        std::vector<int> frames;  // the camera's frames to decode in order, the shown one last
    };

    void Clear() { m_cameras.clear(); }
    // The search's next frame of a camera whose frames are decoded; in index order.
    void Add(int index, int32_t cameraId, bool keyframe);
    // The steps that show frame `index` of the camera when the camera's
    // decoder last decoded frame `decoderAt` (-1 for none): on from there
    // when that is in the same keyframe interval before it, else from the
    // keyframe at or before it. No steps when no keyframe is before it or it
    // is not the camera's frame.
    Steps StepsTo(int index, int32_t cameraId, int decoderAt) const;
    // The camera's keyframe at or before `index`, or -1.
    int KeyframeAtOrBefore(int index, int32_t cameraId) const;

private:
    struct Camera {
        std::vector<int> frames;  // ascending
        std::vector<int> keyframes;
    };
    std::map<int32_t, Camera> m_cameras;
};

}  // namespace qsapi
